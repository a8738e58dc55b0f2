#include "probe/probe.h"

#include "convert/start_list.h"
#include "convert/user_options.h"
#include "platform/console.h"
#include "probe/edition.h"
#include "probe/report.h"

namespace tessaron {

void run_probe() {
  int status;
  switch (report_installed()) {
    case EDITION_UNREADABLE:
      status = EXIT_ERROR;
      break;
    case 1:
      status = convert_user_options() == 1 && convert_start_list() == 1
                   ? EXIT_READY
                   : EXIT_ERROR;
      break;
    case 2:
    case 4:
      status = EXIT_WINDOWING_PRESENT;
      break;
    default:
      status = EXIT_READY;
      break;
  }
  exit_process(status);
}

}  // namespace tessaron
