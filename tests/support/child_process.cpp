/*
 * Clears three file-access capabilities of the calling process through raw system calls, or just
 * returns false when built for Emscripten.
 */
#include "child_process.h"

#ifdef __EMSCRIPTEN__

bool childprocess::dropFileCapabilities()
{
    return false;
}

#else

#include <initializer_list>
#include <linux/capability.h>
#include <sys/syscall.h>

bool childprocess::dropFileCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // Capabilities are packed 32 to a word, so number 3 is bit 3 of data[0].
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

#endif
