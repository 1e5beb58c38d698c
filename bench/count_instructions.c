// A plugin for qemu's user-mode emulator that counts the guest instructions a program executes and
// prints the total when it exits, so that the benchmark script can count an ARM build's frames as
// callgrind counts the native ones:
//   qemu-aarch64 -plugin ./libcount_instructions.so korvane_bench --count=playing/240x320/30
//   -> "instructions: 123456789" on standard error
// It counts the whole process; the script takes the difference of two runs that differ only in the
// number of frames drawn, so that start-up and exit cancel out.
//
// The emulator loads the plugin by its C interface, which is declared here for the few calls made
// (interface version 1: qemu 4.2 and later take it).
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_info_t;

// Exec callbacks that read no guest register: the emulator then need not save them for the call.
enum { count_reads_no_registers = 0 };

typedef void (*tb_translated_cb)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*tb_executed_cb)(unsigned int vcpu_index, void* userdata);
typedef void (*exit_cb)(qemu_plugin_id_t id, void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, tb_translated_cb cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb, tb_executed_cb cb, int flags,
                                          void* userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, exit_cb cb, void* userdata);

// What the emulator looks up in the plugin; the build hides everything else.
#define EXPORTED __attribute__((visibility("default")))

EXPORTED int qemu_plugin_version = 1;

// Every thread of the guest adds to the one total.
static atomic_uint_fast64_t executed;

static void blockExecuted(unsigned int vcpu_index, void* userdata)
{
    (void)vcpu_index;
    atomic_fetch_add_explicit(&executed, (uintptr_t)userdata, memory_order_relaxed);
}

// A block is translated once and may run many times: its length goes with each run's callback.
static void blockTranslated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_cb(tb, blockExecuted, count_reads_no_registers,
                                         (void*)(uintptr_t)qemu_plugin_tb_n_insns(tb));
}

static void programExited(qemu_plugin_id_t id, void* userdata)
{
    (void)id;
    (void)userdata;
    fprintf(stderr, "instructions: %llu\n", (unsigned long long)atomic_load(&executed));
}

EXPORTED int qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t* info, int argc, char** argv)
{
    (void)info;
    (void)argc;
    (void)argv;
    qemu_plugin_register_vcpu_tb_trans_cb(id, blockTranslated);
    qemu_plugin_register_atexit_cb(id, programExited, NULL);
    return 0;
}
