// What the program starts with: the built-in protocols, conversions,
// presenters and the button bar go into the registries of the lower layers,
// which start empty.
#include "core/convert.h"
#include "core/list.h"
#include "core/mime.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "document/htmlstream.h"
#include "document/textstream.h"
#include "dde/dde.h"
#include "media/gif.h"
#include "media/jpeg.h"
#include "media/map.h"
#include "media/sound.h"
#include "media/viewer.h"
#include "media/xbm.h"
#include "protocols/dcache.h"
#include "protocols/file.h"
#include "protocols/filewriter.h"
#include "protocols/ftp.h"
#include "protocols/gopher.h"
#include "protocols/http.h"
#include "protocols/httpmsg.h"
#include "protocols/mail.h"
#include "protocols/mime.h"
#include "protocols/news.h"
#include "protocols/telnet.h"
#include "resources/cmdids.h"
#include "ssl/ssl.h"
#include "ui/app.h"
#include "ui/hotlist.h"

// ------------------------------------------------------------- protocols

static const ProtocolRecord g_tn3270 = {"tn3270", Telnet_Load, nullptr};
// The second field is a handler and the third a load task, and each record here fills just one of
// them. Remote logins share Telnet_Load as their handler, so the scheme is what tells them apart.
static const ProtocolRecord g_rlogin = {"rlogin", Telnet_Load, nullptr};
static const ProtocolRecord g_telnet = {"telnet", Telnet_Load, nullptr};
static const ProtocolRecord g_mailto = {"mailto", Mail_HandleMailto, nullptr};
// From here on the records leave the handler null and name a load task instead.
static const ProtocolRecord g_news = {"news", nullptr, News_Load};
static const ProtocolRecord g_gopher = {"gopher", nullptr, Gopher_Load};
static const ProtocolRecord g_file = {"file", nullptr, File_Load};
static const ProtocolRecord g_ftp = {"ftp", nullptr, FTP_Load};
static const ProtocolRecord g_http = {"http", nullptr, HTTP_Load};
// Always defined, but App_RegisterProtocols adds it only under a condition, so its presence here
// does not mean that the scheme is available.
static const ProtocolRecord g_https = {"https", nullptr, HTTPS_Load};
static const ProtocolRecord g_qsr = {"qsr", nullptr, Search_Load};
// Not registered with the others below: App_RegisterBuiltins hands it over separately, next to
// DCache_Serves.
static const ProtocolRecord g_dcache = {"dcache", nullptr, DCache_Load};

// Oldest first; "https" only once the SSL client has started.
static void App_RegisterProtocols(void)
{
    Proto_Register(&g_tn3270);
    Proto_Register(&g_rlogin);
    Proto_Register(&g_telnet);
    Proto_Register(&g_mailto);
    Proto_Register(&g_news);
    Proto_Register(&g_gopher);
    Proto_Register(&g_file);
    Proto_Register(&g_ftp);
    Proto_Register(&g_http);
    // App_Main calls App_RegisterBuiltins before SSL_Startup. The test therefore needs this
    // function to run later, as a callback; called directly from App_RegisterBuiltins, it would
    // come before SSL had been started.
    if (SSL_IsInitialized()) Proto_Register(&g_https);
    Proto_Register(&g_qsr);
}

// Goes by the function in the record and not by the scheme name, so another record with the same
// function counts too. g_qsr gives 1 through its load task, while g_http, with HTTP_Load and a
// null handler, gives 0. None of the records above uses DDE_ProtocolHandler; that half of the test
// is for records registered elsewhere.
static int App_IsHandOff(const ProtocolRecord *record)
{
    return record->loadTask == Search_Load || record->handler == DDE_ProtocolHandler;
}

// ----------------------------------------------------------- conversions

// The file writer and the list readers take fewer arguments than a
// converter; these adapt them.
static Stream *App_FileWriterUnknown(LoadContext *window, Request *request, intptr_t param,
                                     Atom inType, Atom outType, Stream *sink)
{
    (void)outType;
    (void)sink;
    return FileWriter_NewUnknown(window, request, param, inType);
}

static Stream *App_HotlistStream(LoadContext *window, Request *request, intptr_t param,
                                 Atom inType, Atom outType, Stream *sink)
{
    (void)param;
    (void)inType;
    (void)outType;
    (void)sink;
    // The types can be dropped because the table uses this adapter in one row only, "text/html" to
    // "www/hotlist".
    return Hotlist_NewStream(window, request);
}

static Stream *App_GlobalHistoryStream(LoadContext *window, Request *request, intptr_t param,
                                       Atom inType, Atom outType, Stream *sink)
{
    (void)param;
    (void)inType;
    (void)outType;
    (void)sink;
    // Also used in a single row, so the reader needs no more than the window and the request.
    return GHist_NewStream(window, request);
}

// In registration order; each goes to the front, so lookups meet the last
// one first.
static const ConvDefault g_conversions[] = {
    {"image/gif", "www/inline_image", GIF_NewStream, 1.0f},
    {"image/jpeg", "www/inline_image", JPEG_NewStream, 1.0f},
    {"image/x-xbitmap", "www/inline_image", XBM_NewStream, 0.8f},
    {"text/html", "www/present", MIME_Present, 1.0f},
    {"text/plain", "www/present", MIME_Present, 1.0f},
    {"image/gif", "www/present", MIME_Present, 1.0f},
    {"image/jpeg", "www/present", MIME_Present, 1.0f},
    {"audio/basic", "www/present", MIME_Present, 1.0f},
    {"audio/x-aiff", "www/present", MIME_Present, 1.0f},
    {"text/html", "www/hotlist", App_HotlistStream, 1.0f},
    {"text/html", "www/global_history", App_GlobalHistoryStream, 1.0f},
    {"text/html", "www/map", Map_NewStream, 1.0f},
    {"*/*", "www/present", MIME_Present, 0.3f},
    {"*/*", "www/unknown", App_FileWriterUnknown, 0.3f},
};

// ------------------------------------------------------------ presenters

static const MimePresenterDefault g_presenters[] = {
    {"text/html", HTMLDoc_Present},
    {"text/plain", PlainText_New},
    {"image/jpeg", ImageViewer_Present},
    {"image/gif", ImageViewer_Present},
    {"audio/basic", Sound_Present},
    {"audio/x-aiff", Sound_Present},
};

// ------------------------------------------------------------ button bar

// Command, up, down and disabled pictures, gap after.
static const ToolbarButton g_toolbarButtons[PREF_TOOLBAR_BUTTONS] = {
    {CMD_HOME, IDB_HOME_UP, IDB_HOME_DOWN, IDB_HOME_OFF, 1, 0},
    {CMD_OPEN_URL, IDB_OPEN_URL_UP, IDB_OPEN_URL_DOWN, IDB_OPEN_URL_OFF, 1, 0},
    {CMD_OPEN_LOCAL, IDB_OPEN_LOCAL_UP, IDB_OPEN_LOCAL_DOWN, IDB_OPEN_LOCAL_OFF, 12, 0},
    {CMD_RELOAD, IDB_RELOAD_UP, IDB_RELOAD_DOWN, IDB_RELOAD_OFF, 1, 0},
    {CMD_LOAD_IMAGES, IDB_LOAD_IMAGES_UP, IDB_LOAD_IMAGES_DOWN, IDB_LOAD_IMAGES_OFF, 12, 0},
    {CMD_FIND, IDB_FIND_UP, IDB_FIND_DOWN, IDB_FIND_OFF, 1, 0},
    {CMD_FIND_AGAIN, IDB_FIND_AGAIN_UP, IDB_FIND_AGAIN_DOWN, IDB_FIND_AGAIN_OFF, 12, 0},
    {CMD_PRINT, IDB_PRINT_UP, IDB_PRINT_DOWN, IDB_PRINT_OFF, 1, 0},
    {CMD_SAVE_AS, IDB_SAVE_AS_UP, IDB_SAVE_AS_DOWN, IDB_SAVE_AS_OFF, 12, 0},
    {CMD_HOTLIST, IDB_HOTLIST_UP, IDB_HOTLIST_DOWN, IDB_HOTLIST_OFF, 1, 0},
    {CMD_ADD_TO_HOTLIST, IDB_ADD_TO_HOTLIST_UP, IDB_ADD_TO_HOTLIST_DOWN, IDB_ADD_TO_HOTLIST_OFF, 12,
     0},
    {CMD_HELP, IDB_HELP_UP, IDB_HELP_DOWN, IDB_HELP_OFF, 1, 0},
    {CMD_STOP, IDB_STOP_UP, IDB_STOP_DOWN, IDB_STOP_OFF, 36, 0},
    {CMD_FIND_PREV_HIGHLIGHT, IDB_FIND_PREV_UP, IDB_FIND_PREV_DOWN, IDB_FIND_PREV_OFF, 1, 0},
    {CMD_FIND_NEXT_HIGHLIGHT, IDB_FIND_NEXT_UP, IDB_FIND_NEXT_DOWN, IDB_FIND_NEXT_OFF, 0, 0},
};

// Hands over pointers to tables and functions and copies nothing itself. The tables have static
// storage, so they stay valid for the whole run whether or not a receiver keeps the pointer.
void App_RegisterBuiltins(void)
{
    // Groups what the protocol registry needs: the function that registers the list, the test and
    // record for "dcache", and the hand-off test. None of these functions is called here.
    static const ProtoBuiltins protocols = {App_RegisterProtocols, DCache_Serves, &g_dcache,
                                            App_IsHandOff};
    Proto_SetBuiltins(&protocols);
    // The count comes from the array, so a new row needs no other change; its position matters,
    // though, since later rows are met first.
    Conv_SetDefaults(g_conversions, sizeof g_conversions / sizeof g_conversions[0]);
    // The six types listed are the same six that g_conversions gives to MIME_Present by name, so
    // the two tables should be kept in step.
    MIME_SetDefaultPresenters(g_presenters, sizeof g_presenters / sizeof g_presenters[0]);
    // No count is passed: the length is fixed by PREF_TOOLBAR_BUTTONS in the array's declaration.
    // A row too many would not compile, but one too few would leave a zeroed button at the end.
    Pref_SetToolbarTable(g_toolbarButtons);
    // Passed as a function pointer, so the message module can report a lack of memory without
    // calling the HTTP loader by name.
    HTTPMsg_SetNoMemoryReport(HTTP_ReportNoMemory);
}
