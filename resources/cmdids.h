/* Menu commands and the ids of the frame's menu, accelerators, icons,
   cursors and bitmaps: shared by the resource scripts and the code. Plain
   #defines so that the resource compiler reads them too. Dialogs and their
   controls are in dlgids.h, texts in strings.h. */
#ifndef CORVEX_RESOURCES_CMDIDS_H
#define CORVEX_RESOURCES_CMDIDS_H

/* The frame's menu bar and its accelerator table. */
#define IDR_FRAME_MENU 32512
#define IDR_FRAME_ACCEL 32513

/* Commands. Each number is also that of its status-bar help text. */
#define CMD_NEW_WINDOW 2
#define CMD_OPEN_URL 3
#define CMD_OPEN_LOCAL 4
#define CMD_CLOSE 5
#define CMD_SAVE_AS 6
#define CMD_PRINT 7
#define CMD_PAGE_SETUP 8
#define CMD_EXIT 10
#define CMD_CUT 11
#define CMD_COPY 12
#define CMD_PASTE 13
#define CMD_SELECT_ALL 14
#define CMD_FIND 15
#define CMD_FIND_AGAIN 16
#define CMD_VIEW_SOURCE 17
#define CMD_PREFERENCES 18
#define CMD_HELPERS 19
#define CMD_BACK 20
#define CMD_FORWARD 21
#define CMD_HOME 22
#define CMD_HISTORY 23
#define CMD_HOTLIST 24
#define CMD_ADD_TO_HOTLIST 25
#define CMD_LOAD_IMAGES 26
#define CMD_RELOAD 27
#define CMD_TILE 28
#define CMD_CASCADE 29
#define CMD_HELP 30
#define CMD_ABOUT 31
/* The document's context menu. */
#define CMD_LOAD_IMAGE 32
#define CMD_VIEW_IMAGE 33
#define CMD_COPY_IMAGE 34
#define CMD_IMAGE_WALLPAPER 35
#define CMD_SAVE_IMAGE 36
#define CMD_OPEN_LINK 37
#define CMD_OPEN_LINK_NEW_WINDOW 38
#define CMD_DOWNLOAD_LINK 39
#define CMD_ADD_LINK_TO_HOTLIST 40
#define CMD_CLONE_WINDOW 41
#define CMD_SET_HOME_PAGE 42
#define CMD_STOP 43
#define CMD_NEXT_WINDOW 44
#define CMD_FIND_FIRST_HIGHLIGHT 52
#define CMD_FIND_NEXT_HIGHLIGHT 53
#define CMD_FIND_PREV_HIGHLIGHT 54
#define CMD_LAUNCH_SEARCH 55
/* The Window menu: "More Windows..." and one entry per window. */
#define CMD_MORE_WINDOWS 56
#define CMD_WINDOW_FIRST 57
#define CMD_WINDOW_LAST 65
#define CMD_UNDO 153
#define CMD_VIEW_BACKGROUND 155
#define CMD_BACKGROUND_WALLPAPER 156
/* The custom URL menu, then the security modules' entries. */
#define CMD_CUSTOM_FIRST 32544
#define CMD_CUSTOM_LAST 32576
#define CMD_SECMOD_FIRST 32577 /* the first module's; one more for each further one */
#define CMD_SECMOD_LAST 32608

/* Icons and cursors. */
#define IDI_PROGRAM 32528
#define IDI_DOCUMENT 32529
#define IDCUR_LINK 325
#define IDCUR_BUSY 326

/* Bitmaps: the splash picture, the About picture (the same without the
   splash's status line), the URL bar's arrows, the busy animation (sixteen
   frames in order from the first) and the button bar's faces, up, down and
   disabled. */
#define IDB_SPLASH 352
#define IDB_ABOUT 353
#define IDB_BACK_UP 20
#define IDB_FORWARD_UP 21
#define IDB_BACK_DOWN 32640
#define IDB_FORWARD_DOWN 32641
#define IDB_BACK_OFF 32642
#define IDB_FORWARD_OFF 32643
#define IDB_BUTTON_OFF 32644
#define IDB_ANIM_FIRST 336
#define IDB_FIND_UP 20483
#define IDB_FIND_DOWN 20484
#define IDB_FIND_OFF 20485
#define IDB_HOME_UP 20486
#define IDB_HOME_DOWN 20487
#define IDB_HOME_OFF 20488
#define IDB_PRINT_UP 20489
#define IDB_PRINT_DOWN 20490
#define IDB_PRINT_OFF 20491
#define IDB_RELOAD_UP 20492
#define IDB_RELOAD_DOWN 20493
#define IDB_RELOAD_OFF 20494
#define IDB_ADD_TO_HOTLIST_UP 20495
#define IDB_ADD_TO_HOTLIST_DOWN 20496
#define IDB_ADD_TO_HOTLIST_OFF 20497
#define IDB_HOTLIST_UP 20498
#define IDB_HOTLIST_DOWN 20499
#define IDB_HOTLIST_OFF 20500
#define IDB_HELP_UP 20501
#define IDB_HELP_DOWN 20502
#define IDB_HELP_OFF 20503
#define IDB_OPEN_URL_UP 20504
#define IDB_OPEN_URL_DOWN 20505
#define IDB_OPEN_URL_OFF 20506
#define IDB_STOP_UP 20507
#define IDB_STOP_DOWN 20508
#define IDB_STOP_OFF 20509
#define IDB_FIND_AGAIN_UP 20510
#define IDB_FIND_AGAIN_DOWN 20511
#define IDB_FIND_AGAIN_OFF 20512
#define IDB_OPEN_LOCAL_UP 20513
#define IDB_OPEN_LOCAL_DOWN 20514
#define IDB_OPEN_LOCAL_OFF 20515
#define IDB_LOAD_IMAGES_UP 20516
#define IDB_LOAD_IMAGES_DOWN 20517
#define IDB_LOAD_IMAGES_OFF 20518
#define IDB_SAVE_AS_UP 20519
#define IDB_SAVE_AS_DOWN 20520
#define IDB_SAVE_AS_OFF 20521
#define IDB_FIND_PREV_UP 20534
#define IDB_FIND_PREV_DOWN 20535
#define IDB_FIND_PREV_OFF 20536
#define IDB_FIND_NEXT_UP 20537
#define IDB_FIND_NEXT_DOWN 20538
#define IDB_FIND_NEXT_OFF 20539

#endif
