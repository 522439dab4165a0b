// The Unhandled File Type dialog as the file writer sees it.
#ifndef CORVEX_UI_UNKNOWNTYPEDLG_H
#define CORVEX_UI_UNKNOWNTYPEDLG_H

#include <stdint.h>

struct FileWriterDownload;
struct Task;
struct WindowRecord;

// Sets the context's answer to cancel and opens the dialog for the window.
// When the dialog is gone the waiting task's event arrives
// (Task_EventArrived) and the answer stands in the context, which must stay
// valid until then. 1 when the dialog opened; 0 after reporting 149, and
// then the task is not woken.
int UnknownTypeDlg_Show(WindowRecord *window, FileWriterDownload *context, Task *task);

// Until the dialog exists: a test may answer in its place. The hook is
// called from the message loop after the dialog would have opened; it
// gives the answer and may write the chosen path into the context. Without
// a hook the dialog cannot open. None removes the hook.
typedef int32_t (*UnknownTypeDlgHook)(WindowRecord *window, FileWriterDownload *context);
void UnknownTypeDlg_SetTestHook(UnknownTypeDlgHook hook);

#endif
