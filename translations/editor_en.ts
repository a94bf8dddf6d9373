<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>FindReplacePanel</name>
    <message numerus="yes">
        <source>Are you sure you want to replace %n match(es)?</source>
        <translation>
            <numerusform>Are you sure you want to replace %n match?</numerusform>
            <numerusform>Are you sure you want to replace %n matches?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NoteEditorNoteCommandsDelegate</name>
    <message numerus="yes">
        <source>Are you sure you want to permanently delete %n note(s)? This action cannot be undone.</source>
        <translation>
            <numerusform>Are you sure you want to permanently delete %n note? This action cannot be undone.</numerusform>
            <numerusform>Are you sure you want to permanently delete %n notes? This action cannot be undone.</numerusform>
        </translation>
    </message>
</context>
</TS>
