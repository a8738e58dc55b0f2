// The rules of platform/rules.h.
#include "platform/rules.h"

#include "platform/events.h"
#include "platform/host.h"
#include "platform/messages.h"

namespace tessaron {

namespace {

// The reason that an existing file of |facts| may not be replaced, in the
// order platform/rules.h gives, or nullptr. A backup's name is judged by
// the same rules, as far as a host looks at it (its kind and read-only
// attribute).
const char* refusal(const host::name_facts& facts) {
  if (facts.changed) return reasons::CHANGED;
  if (facts.kind == host::file_kind::none) return nullptr;
  if (facts.kind != host::file_kind::regular)
    return reasons::NOT_A_REGULAR_FILE;
  if (facts.owned_by_another) return reasons::OWNED_BY_ANOTHER;
  if (facts.more_than_one_name) return reasons::MORE_THAN_ONE_NAME;
  if (facts.read_only) return reasons::READ_ONLY;
  // DOS has no users: a file it does not let the probe open for writing is
  // refused in DOS's own words.
  if (!facts.writable)
    return host::HAS_USERS ? reasons::NOT_WRITABLE : reasons::ACCESS_DENIED;
  if (!facts.owner_kept) return reasons::OWNER_NOT_KEPT;
  if (!facts.attributes_readable) return reasons::ATTRIBUTES_UNREADABLE;
  return nullptr;
}

}  // namespace

bool refuse(const host::name_facts& facts, const char* shown, bool backup) {
  const char* reason = refusal(facts);
  if (reason == nullptr && !backup && !facts.directory_writable)
    reason = reasons::DIRECTORY_NOT_WRITABLE;
  if (reason == nullptr) return false;
  const char* step = backup ? steps::CANNOT_BACKUP
                     : facts.kind == host::file_kind::none
                         ? steps::CANNOT_CREATE
                         : steps::CANNOT_REPLACE;
  // Named, with the owner's number.
  if (reason == reasons::OWNED_BY_ANOTHER)
    record_failure(shown, step, numbered(reason, facts.owner));
  else
    record_failure(shown, step, reason);
  return true;
}

host::candidate_verdict judge_candidate(const host::name_facts& facts) {
  if (facts.kind != host::file_kind::regular || facts.read_only)
    return host::candidate_verdict::not_ours;
  if (facts.held) return host::candidate_verdict::in_use;
  return host::candidate_verdict::remove;
}

}  // namespace tessaron
