<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>CreateAppSpace</name>
    <message>
        <source>Failed to create space: %1</source>
        <translation>创建空间失败: %1</translation>
    </message>
</context>
<context>
    <name>CreateSpaceDialog</name>
    <message>
        <source>New Space</source>
        <translation>新建空间</translation>
    </message>
    <message>
        <source>Enter space name</source>
        <translation>请输入空间名称</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>SpaceEditDialog</name>
    <message>
        <source>Space Settings</source>
        <translation>空间设置</translation>
    </message>
    <message>
        <source>New Space</source>
        <translation>新建空间</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Failed to load space list</source>
        <translation>加载空间列表失败</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Failed to create space: %1</source>
        <translation>创建空间失败: %1</translation>
    </message>
    <message>
        <source>No spaces</source>
        <translation>暂无空间</translation>
    </message>
    <message>
        <source>Drag to reorder</source>
        <translation>拖动以排序</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Failed to update space: %1</source>
        <translation>更新空间失败: %1</translation>
    </message>
    <message>
        <source>Confirm Delete</source>
        <translation>确认删除</translation>
    </message>
    <message>
        <source>Are you sure you want to delete space &quot;%1&quot;?</source>
        <translation>确定要删除空间「%1」吗？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Failed to delete space: %1</source>
        <translation>删除空间失败: %1</translation>
    </message>
    <message>
        <source>Failed to update space order: %1</source>
        <translation>更新空间顺序失败: %1</translation>
    </message>
</context>
<context>
    <name>SpaceNameInput</name>
    <message>
        <source>Enter space name</source>
        <translation>请输入空间名称</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>SpaceSelector</name>
    <message>
        <source>All Notes</source>
        <translation>全部笔记</translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>收件箱</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>回收站</translation>
    </message>
</context>
<context>
    <name>SpaceSelectorContent</name>
    <message>
        <source>Cancel tag selection</source>
        <translation>取消选中标签</translation>
    </message>
    <message>
        <source>Filter directories or tags…</source>
        <translation>过滤目录或标签…</translation>
    </message>
    <message>
        <source>Failed to load spaces</source>
        <translation>加载空间失败</translation>
    </message>
    <message>
        <source>No matching directories or tags</source>
        <translation>无匹配目录或标签</translation>
    </message>
</context>
<context>
    <name>SpaceSelectorList</name>
    <message>
        <source>Loading…</source>
        <translation>加载中…</translation>
    </message>
    <message>
        <source>Failed to load tags</source>
        <translation>标签加载失败</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
</context>
<context>
    <name>SpaceSidebar</name>
    <message>
        <source>All Notes</source>
        <translation>全部笔记</translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>收件箱</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>回收站</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>空间</translation>
    </message>
    <message>
        <source>Space Management</source>
        <translation>空间管理</translation>
    </message>
    <message>
        <source>Failed to load spaces</source>
        <translation>加载空间失败</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>No spaces</source>
        <translation>暂无空间</translation>
    </message>
    <message>
        <source>New Space</source>
        <translation>新建空间</translation>
    </message>
    <message>
        <source>Cancel tag selection</source>
        <translation>取消选中标签</translation>
    </message>
    <message>
        <source>Refresh tag tree</source>
        <translation>刷新标签树</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>标签</translation>
    </message>
</context>
<context>
    <name>TagTreeWidget</name>
    <message>
        <source>No tags</source>
        <translation>暂无标签</translation>
    </message>
</context>
</TS>
