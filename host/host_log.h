// The host log: "[host +S.mmms] text" lines on standard error, the last 160
// kept in a breadcrumb ring for crash reports.
#pragma once

void host_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Records a fatal text for the crash report and logs "FATAL: %s".
void host_fatal_log(const char* message);
