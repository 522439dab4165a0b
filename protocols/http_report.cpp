#include "protocols/httpmsg.h"

#include "core/err.h"
#include "resources/strings.h"

void HTTPMsg_ReportNoMemory(void)
{
    Err_Report(nullptr, MSG_HTTP_NO_MEMORY, nullptr, nullptr);
}
