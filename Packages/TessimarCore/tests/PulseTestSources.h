#pragma once

#include <QString>

// Sources of the test PulseAudio server for capture and device tests. Each test program makes its own
// null sink and microphone, so programs running in parallel never hear each other.
namespace PulseTestSources {

// Runs pactl with `arguments`; its standard output, or nothing on failure.
QString pactl(const QStringList& arguments);

// A null sink and a remap source that hears it (a real source, not a monitor), named after `name` and
// the process. Unloaded on destruction.
class TestMicrophone {
public:
    explicit TestMicrophone(const QString& name);
    TestMicrophone(const TestMicrophone&) = delete;
    TestMicrophone& operator=(const TestMicrophone&) = delete;
    ~TestMicrophone();

    bool isLoaded() const { return !m_sinkModule.isEmpty() && !m_sourceModule.isEmpty(); }
    QString sinkName() const { return m_sinkName; }
    QString sourceName() const { return m_sourceName; }
    // Unloads the source alone (the device vanishes).
    void unloadSource();

private:
    QString m_sinkName;
    QString m_sourceName;
    QString m_sinkModule;
    QString m_sourceModule;
};

} // namespace PulseTestSources
