#include "scan_tree.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sonvale::test {

namespace {

constexpr unsigned kOverrideBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool read_caps(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

bool write_caps(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

// capset changes only the calling thread's capabilities; the raw call is used because the C
// library would apply it to every thread.
AccessChecksEnforced::AccessChecksEnforced() {
  __user_cap_data_struct data[2]{};
  if (!read_caps(data)) return;
  saved_effective_ = data[0].effective;
  data[0].effective &= ~kOverrideBits;
  active_ = write_caps(data);
}

AccessChecksEnforced::~AccessChecksEnforced() {
  if (!active_) return;
  __user_cap_data_struct data[2]{};
  if (!read_caps(data)) return;
  data[0].effective = saved_effective_;
  write_caps(data);
}

}  // namespace sonvale::test
