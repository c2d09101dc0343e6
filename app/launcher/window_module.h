/* The table of functions through which the launcher drives the native
 * windows. The windows live in a separately built module (a shared object
 * the launcher opens at run time), so the launcher starts, and falls back to
 * the browser, where the window toolkit is not installed.
 *
 * The module exports one C function, TALLYLEAF_WINDOWS_ENTRY, that gives its
 * table. The table's first field is its layout's version: the launcher reads
 * it before anything else and refuses a module whose version is not its own,
 * so a module built for another launcher is never called. Every function that
 * can fail writes a sentence into the caller's buffer (`error`, `error_size`
 * bytes with the terminating zero) and returns nonzero; 0 means success.
 * Plain C, so the module may be built with any compiler. */
#ifndef TALLYLEAF_APP_LAUNCHER_WINDOW_MODULE_H_
#define TALLYLEAF_APP_LAUNCHER_WINDOW_MODULE_H_

#include <stddef.h>

#define TALLYLEAF_WINDOWS_VERSION 1
#define TALLYLEAF_WINDOWS_ENTRY "tallyleaf_windows_table"

#ifdef __cplusplus
extern "C" {
#endif

/* One module's table of window functions (layout version 1). */
struct tallyleaf_windows {
  /* TALLYLEAF_WINDOWS_VERSION of the module's build; always the first field. */
  int version;
  /* Readies the window toolkit on the main thread; called once, first. A
   * refusal (nonzero) means this module cannot show windows here, and the
   * launcher goes on as if there were no module. */
  int (*init)(char* error, size_t error_size);
  /* Opens the main window on `url`, the local server's base URL, at its
   * first size; main thread, before `run`. */
  int (*open_main)(const char* url, char* error, size_t error_size);
  /* Opens the mini counter window, or shows it when it is open; callable
   * from any thread (the service's mini opener). */
  int (*open_mini)(char* error, size_t error_size);
  /* Brings the windows forward and tells the page that a sprint ended;
   * callable from any thread (the service's raise hook); failures are
   * ignored. */
  void (*raise_windows)(void);
  /* Runs the toolkit's event loop on the calling (main) thread and returns
   * when the last window has closed. */
  int (*run)(char* error, size_t error_size);
  /* Asks the event loop to end, closing every window; any thread. */
  void (*quit)(void);
};

/* The type of the exported entry function. */
typedef const struct tallyleaf_windows* (*tallyleaf_windows_entry)(void);

#ifdef __cplusplus
}
#endif

#endif /* TALLYLEAF_APP_LAUNCHER_WINDOW_MODULE_H_ */
