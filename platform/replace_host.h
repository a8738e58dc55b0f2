// What a host gives the shared replace procedure (platform/replace.h): the
// primitives, and nothing of the order they run in nor of what they allow.
// A host looks at a name and says what it found (name_facts); the
// procedure alone decides from those facts whether a target may be
// replaced, what becomes of a backup's name and which files are leftovers,
// and it owns the temporary file's state.
//
// A new host (or a fake drive for tests, tests/fake/host.cc) writes the
// functions of this header and of platform/host.h, platform/drive.h,
// platform/directory.h, platform/input.h, platform/output.h and
// platform/arguments.h, and nothing else: links, owners, reparse points,
// its own calls and errors are its matters; refusals are not.
//
// Names: target_names holds the target, its directory and the temporary
// file as the drive shows them below its root (platform/host.h); a host
// turns them into its own paths where it needs to. A primitive that can
// fail reports why (platform/diagnostic.h), for names.target unless it says
// otherwise, before it returns; a look that merely finds what the rules
// refuse is no failure of the host's, and reports nothing.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace tessaron::host {

// What a host found under a name it was asked to look at: facts, never a
// verdict. Of a file that is not regular a host looks at nothing more than
// its kind and read-only attribute; of a regular file with the read-only
// attribute it need not ask whether it is writable. What it does not look
// at keeps its value below, which refuses nothing.
enum class file_kind : unsigned char { none, regular, directory, other };
struct name_facts {
  file_kind kind = file_kind::none;  // none: no file of that name
  bool read_only = false;  // the read-only attribute, wherever the host
                           // keeps it (POSIX: the owner's write bit, or
                           // Samba's record of the DOS attribute)
  bool writable = true;    // this user could open it for writing in place
  bool owned_by_another = false;  // by another user than the probe runs as
  unsigned long owner = 0;        // that user's number
  bool more_than_one_name = false;  // another name may show it elsewhere
  bool owner_kept = true;  // a file made here can be given its owner and
                           // group
  bool attributes_readable = true;  // what the drive attaches to it can be
                                    // read, to be carried over
  bool changed = false;  // another file stood under the name at each look
  bool directory_writable = true;  // its directory takes a new file
  // Of a leftover's candidate: a running probe holds it, or the host cannot
  // tell that none does (a file system without locks).
  bool held = false;
};

// Resolves the target |dos_path|: sets names.target and names.directory
// (as the drive spells them where the host can tell), clears
// names.temporary, and says what stands under the name and whether its
// directory takes a new file. Changes nothing. False, reported, when the
// look itself failed: the directory is missing, or a lookup or a call
// failed. An existing regular file stays open to the host for what its
// replacement takes from it, until the next look.
bool look_at_target(const char* dos_path, target_names& names,
                    name_facts& facts);

// Looks up |backup_dos_path| beside the target that look_at_target found,
// sets names.backup to it as the drive shows it, and says what stands
// there (its kind and read-only attribute; |changed| when the name is not
// in the target's directory as looked up before). Changes nothing. False,
// reported for names.backup, when the look failed.
bool look_at_backup(const char* backup_dos_path, target_names& names,
                    name_facts& facts);

// A lock on the target's directory against other probes on one machine,
// held while a target is checked and its leftovers removed, and again while
// it is put in place, where the host has other probes to fear (Windows: a
// named mutex, waited for a bounded time; POSIX and DOS need none).
// |dos_path| is the target's built-in path; one lock at a time, and
// unlock_directory ends the one taken last.
void lock_directory(const char* dos_path);
void unlock_directory();

// Held around each change of hands of the temporary file (its creation,
// its closing and placing, its removal), and released in the reverse
// order; a hold may be taken again while it is held. The host's interrupt
// handler reads the procedure's record of the temporary file
// (remove_temporary_on_interrupt, platform/replace.h), so a hold keeps it
// out: POSIX notes an ending signal that comes meanwhile and acts on it
// when the last hold ends, Windows makes Ctrl-C's handler thread wait; DOS, which raises Ctrl-C only within its own calls, does
// nothing. A host keeps no state of the temporary file of its own.
void hold_interrupts();
void release_interrupts();

// Where the digits of this run's temporary names start from: the process,
// and the time where the host has one.
std::uint32_t temporary_seed();

// Calls |each| with the name of every entry of names.directory that may be
// a temporary file (a host may leave out what it knows is none: a
// directory, a read-only file), as the directory spells it. |each| may
// remove the entry it was given. A host may bound the listing.
using candidate_visitor = void (*)(const char* name, void* context);
void list_candidates(const target_names& names, candidate_visitor each,
                     void* context);

// Whether names.directory folds case: |name| there, in upper case, is the
// same file.
bool folds_case(const target_names& names, const char* name);

// What became of a leftover candidate given to remove_candidate.
enum class leftover {
  removed,   // it was a leftover and is gone
  in_use,    // a live probe holds it: it stays, and that is no failure
  not_ours,  // not a file a probe leaves, by the rules, or gone
             // meanwhile: it stays, unmentioned
  failed,    // a leftover that could not be removed: |error| says why
};
// What the rules (platform/rules.h) say of a candidate, from what the host
// found under its name: its kind, its read-only attribute, whether it is
// held.
enum class candidate_verdict { remove, in_use, not_ours };
using candidate_judge = candidate_verdict (*)(const name_facts& facts);

// Looks at the candidate |name| of names.directory, as it is opened for its
// removal (never through a link), asks |judge| of what it found, and
// removes it when the answer is remove, so that what was judged is what
// goes. Reports nothing.
leftover remove_candidate(const target_names& names, const char* name,
                          candidate_judge judge, int& error);

// Before any name is tried: takes what the old target has that the new
// content must have from its creation (Windows: its access list).
bool prepare_temporary(const target_names& names, bool exists);

// What came of one try at a temporary name.
enum class creation {
  made,        // |out| is open for writing
  name_taken,  // a file of that name is there: |error| says so; try another
  failed,      // reported
};
// Creates the temporary file names.temporary, named |name| in
// names.directory, exclusively, never opening an existing file, for a
// target that |exists| or not.
creation create_exclusive(const target_names& names, const char* name,
                          bool exists, handle& out, int& error);

// Gives the new temporary file what the drive attaches to the old target
// (POSIX: owner, group, extended attributes and ACL), where the host does
// it before the content is written. False, reported, when it cannot.
bool give_attached(handle file, const target_names& names, bool exists);

// Makes the written content durable (and, on POSIX, gives the file the old
// target's mode, last). False, reported.
bool commit(handle file, const target_names& names);

// Closes the committed temporary file; the file stays under its name. On
// false, reported, the handle is closed all the same.
bool close_temporary(handle file, const target_names& names);

// Closes the temporary file without a word, on the way to removing it
// (remove_temporary follows). A host that can remove an open file on its
// handle does it here (Windows, by its disposition), and its
// remove_temporary then says how that went.
void close_for_removal(handle file);

// The existing target that look_at_target found, open for reading from its
// first byte (host::read), so that the new content can be compared with it.
// False, with nothing reported, when it cannot be read now (Windows: someone
// holds it unshared): it is then replaced without being compared.
bool open_old_target(const target_names& names, handle& out);

// Closes what open_old_target opened. False, reported, when the close
// failed: on DOS the file may then still be held, and must not be deleted
// or renamed under the handle.
bool close_old_target(const target_names& names, handle file);

// Whether the existing target already has all that its replacement would
// be given besides its bytes: owner, mode and attributes (Windows: the
// archive attribute that a written file gets).
bool has_all_a_replacement_gets(const target_names& names);

// How the host keeps the old target under names.backup, asked once the new
// content is known to differ and before any temporary file is made.
enum class backup_made {
  linked,      // it is there now: a second name of the old target (POSIX,
               // Windows: a hard link)
  copy,        // not so here (no links on FAT): the procedure writes a
               // committed copy and puts it there with put_backup
  at_placing,  // put_in_place keeps it as it replaces the target (Windows:
               // ReplaceFileW's backup name; DOS: the old target renamed to
               // it in place of its deletion)
  failed,      // reported
};
backup_made keep_backup(const target_names& names);

// Gives the closed temporary file that holds a copy of the old target the
// name names.backup, never over a file of that name. False, reported; the
// temporary file is then still there.
bool put_backup(const target_names& names);

// What came of putting the closed temporary file in the target's place.
enum class placed {
  done,         // the complete new content stands under the target's name
  // It does, but a step after the move failed, reported: the move may not
  // be durable yet (a crash may still undo it), or the old target's
  // attributes could not be given back.
  in_place_reported,
  failed,       // reported; the temporary file is still there, the target
                // (if any) as it was
  // reported; the old target is gone and the temporary file, which holds
  // the only copy of the new content, must stay
  only_copy_left,
};
// With |backup|, a host that keeps backups at placing (backup_made::
// at_placing) keeps the old target under names.backup, and the target is
// never without a file in between. A host whose old target goes before the
// temporary file takes its name calls temporary_is_only_copy (below) at
// that moment.
placed put_in_place(const target_names& names, bool exists, bool backup);

// Given by the procedure to put_in_place: the old target is gone, and the
// temporary file holds the only copy of the new content; an interrupt
// leaves it from now on (platform/replace.h, kept).
void temporary_is_only_copy();

// Removes the closed temporary file names.temporary (or the one
// close_for_removal closed): 0, or the host's error code. It and
// close_for_removal may be called from an interrupt handler
// (remove_temporary_on_interrupt): on POSIX they make only
// async-signal-safe calls, and neither reports.
int remove_temporary(const target_names& names);

}  // namespace tessaron::host
