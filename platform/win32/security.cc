#include "platform/win32/security.h"

#include "platform/win32/os.h"

namespace tessaron {

namespace {

// A protected DACL that lets the process's own user alone in.
DWORD owner_alone(file_security& out) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return GetLastError();
  DWORD size = 0;
  BOOL got = GetTokenInformation(token, TokenUser, out.user, sizeof out.user,
                                 &size);
  DWORD error = GetLastError();
  CloseHandle(token);
  if (!got) return error;
  PSID sid = reinterpret_cast<TOKEN_USER*>(out.user)->User.Sid;
  PACL acl = reinterpret_cast<PACL>(out.acl);
  PSECURITY_DESCRIPTOR descriptor = out.descriptor;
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

DWORD no_wider_than(const wchar_t* target, file_security& out) {
  out.attributes = {sizeof out.attributes, out.descriptor, FALSE};
  DWORD needed = 0;
  if (win_os().get_file_security(target, DACL_SECURITY_INFORMATION,
                                 out.descriptor, sizeof out.descriptor,
                                 &needed))
    return ERROR_SUCCESS;
  return owner_alone(out);
}

SECURITY_ATTRIBUTES* turn_security() {
  // Everyone may wait for the mutex and release it, and do nothing else.
  static struct {
    SECURITY_ATTRIBUTES attributes;
    alignas(8) unsigned char descriptor[SECURITY_DESCRIPTOR_MIN_LENGTH];
    alignas(8) unsigned char acl[128];
    alignas(8) unsigned char everyone[SECURITY_MAX_SID_SIZE];
    bool made;
  } turn = {};
  if (turn.made) return &turn.attributes;
  DWORD sid_size = sizeof turn.everyone;
  PACL acl = reinterpret_cast<PACL>(turn.acl);
  if (!CreateWellKnownSid(WinWorldSid, nullptr, turn.everyone, &sid_size) ||
      !InitializeAcl(acl, sizeof turn.acl, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE | MUTEX_MODIFY_STATE,
                           turn.everyone) ||
      !InitializeSecurityDescriptor(turn.descriptor,
                                    SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(turn.descriptor, TRUE, acl, FALSE))
    return nullptr;  // the creator's default, which still serves its logon
  turn.attributes = {sizeof turn.attributes, turn.descriptor, FALSE};
  turn.made = true;
  return &turn.attributes;
}

}  // namespace tessaron
