<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>LeftFlingOpenEditorWrapper</name>
    <message>
        <source>Continue editing</source>
        <translation>继续编辑</translation>
    </message>
    <message>
        <source>New Note</source>
        <translation>新建笔记</translation>
    </message>
</context>
<context>
    <name>NoteListView</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>New Note</source>
        <translation>新建笔记</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Search notes...</source>
        <translation>搜索笔记...</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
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
        <source>Space</source>
        <translation>空间</translation>
    </message>
    <message>
        <source>Failed to load note</source>
        <translation>加载笔记失败</translation>
    </message>
    <message>
        <source>Inbox is empty</source>
        <translation>收件箱为空</translation>
    </message>
    <message>
        <source>New notes will appear here</source>
        <translation>新笔记将显示在这里</translation>
    </message>
    <message>
        <source>Trash is empty</source>
        <translation>回收站为空</translation>
    </message>
    <message>
        <source>Deleted notes will appear here</source>
        <translation>已删除的笔记将显示在这里</translation>
    </message>
    <message>
        <source>No notes found</source>
        <translation>未找到相关笔记</translation>
    </message>
    <message>
        <source>Try searching with different keywords</source>
        <translation>尝试使用其他关键词搜索</translation>
    </message>
    <message>
        <source>No notes</source>
        <translation>暂无笔记</translation>
    </message>
    <message>
        <source>Create your first note</source>
        <translation>创建你的第一条笔记</translation>
    </message>
    <message numerus="yes">
        <source>Loaded %n note(s), no more data~</source>
        <translation>
            <numerusform>已加载 %n，没有更多了~</numerusform>
        </translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Clear selection</source>
        <translation>取消全选</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Pin</source>
        <translation>置顶</translation>
    </message>
    <message>
        <source>Unpin</source>
        <translation>取消置顶</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>恢复</translation>
    </message>
    <message numerus="yes">
        <source>Are you sure you want to permanently delete %n note(s)? This action cannot be undone.</source>
        <translation>
            <numerusform>确定要彻底删除 %n 条笔记吗？此操作无法撤销。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Are you sure you want to delete %n note(s)?</source>
        <translation>
            <numerusform>确定要删除 %n 条笔记吗？</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Pinned %n note(s)</source>
        <translation>
            <numerusform>已置顶 %n 条笔记</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Unpinned %n note(s)</source>
        <translation>
            <numerusform>已取消置顶 %n 条笔记</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restored %n note(s)</source>
        <translation>
            <numerusform>已恢复 %n 条笔记</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Permanently deleted %n note(s)</source>
        <translation>
            <numerusform>已彻底删除 %n 条笔记</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Deleted %n note(s)</source>
        <translation>
            <numerusform>已删除 %n 条笔记</numerusform>
        </translation>
    </message>
    <message>
        <source>List refreshed. No notes yet.</source>
        <translation>列表已刷新，暂无笔记</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>The selected notes could not be changed. Try again.</source>
        <translation>所选笔记未能更改，请重试。</translation>
    </message>
</context>
<context>
    <name>RecentOpenedNotesContent</name>
    <message>
        <source>Clear recent notes</source>
        <translation>清空最近笔记</translation>
    </message>
    <message>
        <source>Forget every recently opened note and where each was left in the editor? This cannot be undone.</source>
        <translation>清空全部最近打开的笔记及其编辑位置？此操作无法撤销。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Filter recently opened…</source>
        <translation>过滤最近打开…</translation>
    </message>
    <message>
        <source>No recent notes</source>
        <translation>暂无最近笔记</translation>
    </message>
    <message>
        <source>No matching notes</source>
        <translation>无匹配笔记</translation>
    </message>
    <message>
        <source>Untitled Document</source>
        <translation>无标题文档</translation>
    </message>
</context>
</TS>
