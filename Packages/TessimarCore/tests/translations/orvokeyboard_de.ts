<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="error.noSpeechDetected">
        <source>No speech detected.</source>
        <translation>Keine Sprache erkannt.</translation>
    </message>
    <message id="hint.frequentShortcut.title %@">
        <source>Hold %@ to dictate</source>
        <translation>Zum Diktieren %@ gedrückt halten</translation>
    </message>
</context>
</TS>
