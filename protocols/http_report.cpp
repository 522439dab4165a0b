/*
 * Turns exhausted memory in HTTP message code into one windowless error report.
 */
#include "protocols/http.h"

#include "core/err.h"
#include "resources/strings.h"

void HTTP_ReportNoMemory(void)
{
    Err_Report(nullptr, MSG_HTTP_NO_MEMORY, nullptr, nullptr);
}
