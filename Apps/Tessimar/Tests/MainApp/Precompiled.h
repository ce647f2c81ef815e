#pragma once

// What many of this folder's test programs include and takes a second or more to parse: Qt Quick, the
// programs' configuration and the main window's view model. Precompiled once for every program of the
// folder.
#include <AnalyticsKit/Analytics.h>
#include <CommonKit/BundleInfo.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/TestServices.h>

#include <QQuickItem>
#include <QQuickView>

#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Root/ContentViewModel.h>
