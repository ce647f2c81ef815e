// Holds the clipboard (or the selection its first argument names, such as PRIMARY) the way a program that
// derives nothing from MIME types does: each target exactly as given, with its bytes, property type and
// format, through the helper's own selection owner. Reports on standard output "ready", then "lost" when
// another client takes the clipboard; takes commands on standard input:
//   own <percent-encoded target>=<percent-encoded file>[=<percent-encoded type>];...   (the file's bytes)
#include <TestSupport/ParentPipe.h>

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <Platform/X11/X11ClipboardOwner.h>

using OrvoKeyboardHelper::PasteboardSnapshot;
using OrvoKeyboardHelper::X11ClipboardOwner;
using TestSupport::ParentPipe;

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    X11ClipboardOwner owner(application.arguments().value(1, QStringLiteral("CLIPBOARD")).toLatin1());
    QObject::connect(&owner, &X11ClipboardOwner::lost, [] { ParentPipe::report("lost"); });
    ParentPipe pipe([&owner](const QByteArray& command) {
        const QList<QByteArray> parts = command.split(' ');
        if (parts.value(0) != "own")
            return;
        QList<PasteboardSnapshot::Representation> contents;
        for (const QByteArray& entry : parts.value(1).split(';')) {
            const QList<QByteArray> fields = entry.split('=');
            QFile file(QUrl::fromPercentEncoding(fields.value(1)));
            if (!file.open(QIODevice::ReadOnly))
                return;
            contents.append({QUrl::fromPercentEncoding(fields.value(0)), file.readAll(),
                             QUrl::fromPercentEncoding(fields.value(2)), 8});
        }
        if (!owner.own(contents))
            ParentPipe::report("refused");
    });
    ParentPipe::report("ready");
    return application.exec();
}
