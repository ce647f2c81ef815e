#pragma once

#include <TestSupport/PageHarness.h>

#include <QSize>
#include <QString>
#include <QVariantMap>

// A settings component of the main program ("Settings/ShortcutRecorderView.qml") under the page harness,
// shown as the settings page shows it: on a card over the window's background. `size` is the card's
// content.
TestSupport::PageHarness settingsCardPreview(const QString& component, const QVariantMap& properties,
                                             QSize size);
