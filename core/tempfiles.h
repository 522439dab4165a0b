// Files made for helper applications and downloads, deleted at exit when
// the Delete_Temp_Files_On_Exit setting is on.
#ifndef CORVEX_CORE_TEMPFILES_H
#define CORVEX_CORE_TEMPFILES_H

// Makes the empty list (dropping any earlier one without deleting files).
// 0, or -1 when memory fails.
int TempFiles_Init(void);
// Records a file path. 0, or -1 when the path is already listed, there is no
// list or memory fails.
int TempFiles_Add(const char *path);
// Deletes every listed file when the setting is on (files that are gone or
// locked are passed over), then frees the list.
void TempFiles_DeleteAll(void);

#endif
