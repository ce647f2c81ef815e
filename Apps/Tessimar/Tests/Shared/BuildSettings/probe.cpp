// Prints the program settings the build carries, one "name=value" line each.
#include <Shared/Config/ProgramBuildSettings.h>

#include <cstdio>

int main() {
    const OrvoKeyboard::ProgramBuildSettings settings = OrvoKeyboard::ProgramBuildSettings::configured();
    std::printf("variant=%s\nchannel=%s\nanalytics-key=%s\nanalytics-host=%s\ncrash-reports=%s\n",
                qPrintable(settings.variant), qPrintable(settings.distributionChannel),
                qPrintable(settings.productAnalyticsKey), qPrintable(settings.productAnalyticsHost),
                qPrintable(settings.crashReportAddress));
    return 0;
}
