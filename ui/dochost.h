// The program's fillers of the document modules' host tables: what the
// builder, the layout, the form fields and the painter ask of windows,
// settings, history and the meter. Start-up calls them (App_InstallDocumentHosts,
// App_FillFrontend); so do tests that run those modules with the real windows.
#ifndef CORVEX_UI_DOCHOST_H
#define CORVEX_UI_DOCHOST_H

// DocBuilderHost (document/builder.h): documents, reports, history, progress.
void DocBuilder_InstallWindowsHost(void);
// LayoutHost (document/layout.h): fonts, the view's size, scroll bars,
// repainting and form controls.
void Layout_InstallWindowsHost(void);
// FormHost (document/form.h): the control windows of form fields.
void Form_InstallWindowsHost(void);
// PaintHost (document/paint.h): the window's paint context, scroll offsets
// and state.
void Paint_InstallWindowsHost(void);

#endif
