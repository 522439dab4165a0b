// The Unhandled File Type dialog: asked by the file writer when nothing
// presents a received type; it saves the body, configures a helper for the
// type, or cancels the download.
#ifndef CORVEX_UI_UNKNOWNTYPEDLG_H
#define CORVEX_UI_UNKNOWNTYPEDLG_H

#include <stddef.h>
#include <stdint.h>

struct FileWriterDownload;
struct Task;
struct WindowRecord;

// Sets the context's answer to cancel and opens the modeless dialog owned by
// the window's document window. When the dialog is gone the waiting task's
// event arrives (Task_EventArrived) and the answer stands in the context. A
// task stopped meanwhile takes its context with it: the dialog then closes
// without touching it. 1 when the dialog opened; 0 after reporting 149, and
// then the task is not woken.
int UnknownTypeDlg_Show(WindowRecord *window, FileWriterDownload *context, Task *task);

// The size text for n bytes: "(unknown size?)", "999 bytes", "1,000 bytes",
// "9 KB", "1.5 MB" (tenths from the remainder).
void UnknownTypeDlg_FormatSize(char *buffer, size_t size, int32_t n);

#endif
