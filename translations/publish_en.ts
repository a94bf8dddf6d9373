<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>DeployFormat</name>
    <message numerus="yes">
        <source>%n min ago</source>
        <translation>
            <numerusform>%n min ago</numerusform>
            <numerusform>%n min ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hr ago</source>
        <translation>
            <numerusform>%n hr ago</numerusform>
            <numerusform>%n hr ago</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>DeployModal</name>
    <message numerus="yes">
        <source>%n page(s) failed</source>
        <translation>
            <numerusform>%n page failed</numerusform>
            <numerusform>%n pages failed</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>DeploySettingsScreen</name>
    <message numerus="yes">
        <source>Validated · %n sites</source>
        <translation>
            <numerusform>Validated · %n site</numerusform>
            <numerusform>Validated · %n sites</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PublishSiteExportDialog</name>
    <message numerus="yes">
        <source>%n page(s) failed</source>
        <translation>
            <numerusform>%n page failed</numerusform>
            <numerusform>%n pages failed</numerusform>
        </translation>
    </message>
</context>
</TS>
