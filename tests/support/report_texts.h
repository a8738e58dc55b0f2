// The probe's report as the installer's pipe receives it: every line feed as
// CR LF, the marks as the byte 0xFE. Written out here, independently of the
// program's own texts, so that a wrong byte shows.
#pragma once

#include <string>

namespace tessaron::testing {

inline const std::string SEP = std::string(26, ' ') + "\xFE\xFE\xFE\r\n";
inline const std::string HEAD =
    SEP +
    "The following Vorlex Plus Tessaron is currently\r\n"
    "installed on the default drive:\r\n\r\n";
inline const std::string PLAIN = "   \xFE Vorlex Plus Tessaron\r\n";
inline const std::string WINDOWING =
    "   \xFE Vorlex Plus Windowing Tessaron\r\n";
inline const std::string SLASH_2 = "   \xFE Vorlex Plus Tessaron/2\r\n";
inline const std::string UNKNOWN = "   \xFE Unknown Tessaron\r\n";
inline const std::string NETWORK =
    "   \xFE Vorlex Plus Grenvik\r\n\r\n" + SEP +
    "The Windowing Tessaron installation will not\r\n"
    "overwrite Grenvik network units.\r\n";
inline const std::string KEEP_2 =
    SEP +
    "The Windowing Tessaron installation will not\r\n"
    "overwrite Tessaron/2 files.\r\n";
inline const std::string OVERWRITE_2 =
    SEP +
    "The version of Tessarron/2 installed will\r\n"
    "be overwritten.\r\n";
inline const std::string BLANK = "\r\n";
inline const std::string PRIMARY_ERROR =
    SEP + "Error in Checking the Tessaron version file.\r\n";
inline const std::string SECONDARY_ERROR =
    SEP + "Error in Checking the Tessaron/2 version file.\r\n";
inline const std::string OPTIONS_ERROR =
    "Error in updating user options from Vorlex Plus\r\nTessaron.\r\n";
inline const std::string LIST_ERROR =
    "Error in updating start list from Vorlex Plus\r\nTessaron.\r\n";

}  // namespace tessaron::testing
