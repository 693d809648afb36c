/* The program's interface for the modules it loads (the password modules "PASSWORD.CPL"
 * and "MPR.DLL"): plain C functions exported by the quba executable. A module declares
 * them weak (or looks them up with dlsym) and treats a missing one as "not loaded by
 * quba". Call them on the program's GUI thread, the thread that called into the module.
 *
 * A module that shows a window does so on the program's own display connection: the
 * running saver holds the keyboard and the pointer for that connection, so a window of
 * any other connection would get no input. The window toolkit is the program's own
 * FLTK (the shared libfltk both are linked with); the connection is the one it draws on.
 */
#ifndef QUBA_FRAMEWORK_MODULE_HOST_H
#define QUBA_FRAMEWORK_MODULE_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The program's display connection (an Xlib Display*), opened now when the program had
 * not opened it yet; NULL when there is no display. */
void* quba_host_display(void);

/* The native (X11) window id behind a window handle the program gave the module: the
 * top-level window holding the program's window while it is on the screen. A handle
 * that names no window of the program is taken as a native id itself (the parent window
 * of another program given on the command line) when such a window exists. 0 otherwise. */
unsigned long quba_host_native_window(uintptr_t handle);

#ifdef __cplusplus
}
#endif

#endif
