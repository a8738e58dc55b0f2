/*
 * Builds security descriptors in storage that the caller or a static block owns, and judges link
 * owners by their SIDs. A replacement's descriptor is read from the target's handle, with a DACL
 * built from the process token's user as the fallback. The same token lookup decides whether a
 * link's owner is this user. The mutex's descriptor is built once and then reused.
 */
#include "platform/win32/security.h"

#include "platform/win32/os.h"

namespace tessaron {

namespace {

// The process's own user, in |user|: ERROR_SUCCESS or the error.
DWORD this_user(unsigned char (&user)[256]) {
  // TokenUser data is a TOKEN_USER whose Sid pointer leads into the same buffer, so the SID is
  // usable only while |user| lives.
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return GetLastError();
  DWORD size = 0;
  BOOL got = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  // Taken before CloseHandle, which could overwrite the thread's last error; it counts only when
  // the query failed.
  DWORD error = GetLastError();
  CloseHandle(token);
  return got ? ERROR_SUCCESS : error;
}

// A protected DACL that lets the process's own user alone in.
DWORD owner_alone(file_security& out) {
  if (DWORD error = this_user(out.user); error != ERROR_SUCCESS) return error;
  PSID sid = reinterpret_cast<TOKEN_USER*>(out.user)->User.Sid;
  PACL acl = reinterpret_cast<PACL>(out.acl);
  PSECURITY_DESCRIPTOR descriptor = out.descriptor;
  // The ACE takes a copy of the SID, but the descriptor only points to |out.acl|, so |out| must
  // stay where it is while the descriptor is in use.
  if (!InitializeAcl(acl, sizeof out.acl, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED,
                                    SE_DACL_PROTECTED))
    return GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

DWORD no_wider_than(HANDLE target, file_security& out) {
  out.attributes = {sizeof out.attributes, out.descriptor, FALSE};
  DWORD needed = 0;
  // A failed read, including a DACL too large for the buffer, falls through to the owner's alone,
  // which overwrites the same descriptor buffer.
  if (target != INVALID_HANDLE_VALUE &&
      win_os().get_kernel_object_security(target, DACL_SECURITY_INFORMATION,
                                          out.descriptor,
                                          sizeof out.descriptor, &needed))
    return ERROR_SUCCESS;
  return owner_alone(out);
}

bool may_follow_links_of(PSID owner) {
  if (owner == nullptr || !IsValidSid(owner)) return false;
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
      IsWellKnownSid(owner, WinLocalSystemSid))
    return true;
  alignas(8) unsigned char user[256];
  // If the process's own user cannot be determined, the answer is no.
  return this_user(user) == ERROR_SUCCESS &&
         EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
}

SECURITY_ATTRIBUTES* turn_security() {
  // Everyone may wait for the mutex and release it, and do nothing else;
  // made by an elevated probe, it is labelled as of medium integrity, so
  // that an ordinary one may still take its turn.
  static struct {
    SECURITY_ATTRIBUTES attributes;
    alignas(8) unsigned char descriptor[SECURITY_DESCRIPTOR_MIN_LENGTH];
    alignas(8) unsigned char dacl[128];
    alignas(8) unsigned char sacl[128];
    alignas(8) unsigned char everyone[SECURITY_MAX_SID_SIZE];
    alignas(8) unsigned char medium[SECURITY_MAX_SID_SIZE];
    bool made;
  } turn = {};
  if (turn.made) return &turn.attributes;
  // Each size goes in as the buffer's capacity and comes back as the SID's length.
  DWORD everyone_size = sizeof turn.everyone, medium_size = sizeof turn.medium;
  PACL dacl = reinterpret_cast<PACL>(turn.dacl);
  PACL sacl = reinterpret_cast<PACL>(turn.sacl);
  if (!CreateWellKnownSid(WinWorldSid, nullptr, turn.everyone,
                          &everyone_size) ||
      !CreateWellKnownSid(WinMediumLabelSid, nullptr, turn.medium,
                          &medium_size) ||
      !InitializeAcl(dacl, sizeof turn.dacl, ACL_REVISION) ||
      !AddAccessAllowedAce(dacl, ACL_REVISION, SYNCHRONIZE | MUTEX_MODIFY_STATE,
                           turn.everyone) ||
      !InitializeAcl(sacl, sizeof turn.sacl, ACL_REVISION) ||
      !AddMandatoryAce(sacl, ACL_REVISION, 0,
                       SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, turn.medium) ||
      !InitializeSecurityDescriptor(turn.descriptor,
                                    SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(turn.descriptor, TRUE, dacl, FALSE) ||
      !SetSecurityDescriptorSacl(turn.descriptor, TRUE, sacl, FALSE))
    return nullptr;  // the creator's default, which still serves its logon
  turn.attributes = {sizeof turn.attributes, turn.descriptor, FALSE};
  // Set only after every step has succeeded, so a failed attempt is built afresh on the next call.
  turn.made = true;
  return &turn.attributes;
}

}  // namespace tessaron
