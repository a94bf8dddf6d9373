<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>NoteListView</name>
    <message numerus="yes">
        <source>Loaded %n note(s), no more data~</source>
        <translation>
            <numerusform>Loaded %n note, no more to show</numerusform>
            <numerusform>Loaded %n notes, no more to show</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Are you sure you want to permanently delete %n note(s)? This action cannot be undone.</source>
        <translation>
            <numerusform>Are you sure you want to permanently delete %n note? This action cannot be undone.</numerusform>
            <numerusform>Are you sure you want to permanently delete %n notes? This action cannot be undone.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Are you sure you want to delete %n note(s)?</source>
        <translation>
            <numerusform>Are you sure you want to delete %n note?</numerusform>
            <numerusform>Are you sure you want to delete %n notes?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Pinned %n note(s)</source>
        <translation>
            <numerusform>Pinned %n note</numerusform>
            <numerusform>Pinned %n notes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Unpinned %n note(s)</source>
        <translation>
            <numerusform>Unpinned %n note</numerusform>
            <numerusform>Unpinned %n notes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restored %n note(s)</source>
        <translation>
            <numerusform>Restored %n note</numerusform>
            <numerusform>Restored %n notes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Permanently deleted %n note(s)</source>
        <translation>
            <numerusform>Permanently deleted %n note</numerusform>
            <numerusform>Permanently deleted %n notes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Deleted %n note(s)</source>
        <translation>
            <numerusform>Deleted %n note</numerusform>
            <numerusform>Deleted %n notes</numerusform>
        </translation>
    </message>
</context>
</TS>
