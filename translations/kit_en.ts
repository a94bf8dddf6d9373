<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>TagInputWidget</name>
    <message numerus="yes">
        <source>Maximum %n tag(s) allowed</source>
        <translation>
            <numerusform>Maximum %n tag allowed</numerusform>
            <numerusform>Maximum %n tags allowed</numerusform>
        </translation>
    </message>
</context>
</TS>
