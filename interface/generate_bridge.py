#!/usr/bin/env python3
"""Generates both sides of the core bridge from core_api.idl.

    generate_bridge.py IDL OUT_DIR [EXTRA_SCHEMA...]

writes OUT_DIR/app/core_bridge_generated.{h,cpp} (Qt types, the CoreLibApi interface, its
implementation) and OUT_DIR/core/core_generated.{h,cpp} (standard C++
types, the CoreServices interface and the argument/reply dispatcher). Both carry the same
content hash, derived from the canonical form of every declaration, so a library built from
another description is refused at load time. The bytes of each EXTRA_SCHEMA file (the FlatBuffers
schemas exchanged outside the wire codec) are folded into that hash too.
"""
import re
import sys
from pathlib import Path

PRIMS = {"bool", "i16", "u16", "i32", "u32", "i64", "u64", "usize", "f32", "bytes", "text",
         "unit", "callback", "sink"}


class Kind:
    def __init__(self, name, args=()):
        self.name, self.args = name, list(args)

    def canon(self):
        return self.name + ("<" + ",".join(a.canon() for a in self.args) + ">" if self.args else "")


def parse_kind(s):
    s = s.strip()
    m = re.fullmatch(r"(\w+)<(.*)>", s)
    if not m:
        return Kind(s)
    inner, parts, depth, cur = m.group(2), [], 0, ""
    for ch in inner:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return Kind(m.group(1), [parse_kind(p) for p in parts])


def parse(path):
    records, enums, unions, fns = {}, {}, {}, []
    order = []
    lines = [l.split("#", 1)[0].rstrip() for l in Path(path).read_text(encoding="utf-8").splitlines()]
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        i += 1
        if not line:
            continue
        if line.startswith("record "):
            name, fields = line.split()[1], []
            while lines[i].strip() != "end":
                if lines[i].strip():
                    fname, kind = lines[i].split(":", 1)
                    fields.append((fname.strip(), parse_kind(kind)))
                i += 1
            i += 1
            records[name] = fields
            order.append(("record", name))
        elif line.startswith("enum "):
            parts = line.split()
            enums[parts[1]] = parts[2:]
            order.append(("enum", parts[1]))
        elif line.startswith("union "):
            name, variants = line.split()[1], []
            while lines[i].strip() != "end":
                if lines[i].strip():
                    vname, rest = lines[i].split(":", 1)
                    fields = []
                    for f in filter(None, (x.strip() for x in rest.split(","))):
                        fname, kind = f.split(None, 1)
                        fields.append((fname, parse_kind(kind)))
                    variants.append((vname.strip(), fields))
                i += 1
            i += 1
            unions[name] = variants
            order.append(("union", name))
        elif line.startswith("fn "):
            m = re.fullmatch(r"fn (\d+) (\w+) (async|sync|stream<(\w+)>) \((.*)\)"
                             r"(?: -> (\S+))?(?: ! (\w+))?", line)
            if not m:
                sys.exit(f"bad function line: {line}")
            args = []
            for a in filter(None, (x.strip() for x in split_top(m.group(5)))):
                aname, kind = a.split(":", 1)
                args.append((aname.strip(), parse_kind(kind)))
            mode = "stream" if m.group(3).startswith("stream") else m.group(3)
            fns.append(dict(id=int(m.group(1)), name=m.group(2), mode=mode,
                            item=parse_kind(m.group(4)) if m.group(4) else None, args=args,
                            result=parse_kind(m.group(6) or "unit"), error=m.group(7)))
        else:
            sys.exit(f"cannot read line: {line}")
    return records, enums, unions, fns, order


def split_top(s):
    parts, depth, cur = [], 0, ""
    for ch in s:
        depth += ch == "<"
        depth -= ch == ">"
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return parts


def content_hash(records, enums, unions, fns, order, extra=()):
    canon = []
    for kind, name in order:
        if kind == "record":
            canon.append("record " + name + "{" + ";".join(f"{f}:{k.canon()}" for f, k in records[name]) + "}")
        elif kind == "enum":
            canon.append("enum " + name + "{" + ",".join(enums[name]) + "}")
        else:
            canon.append("union " + name + "{" + ";".join(
                v + "(" + ",".join(f"{f}:{k.canon()}" for f, k in fs) + ")" for v, fs in unions[name]) + "}")
    for f in sorted(fns, key=lambda f: f["id"]):
        canon.append(f"fn {f['id']} {f['name']} {f['mode']}" + (f"<{f['item'].canon()}>" if f["item"] else "")
                     + "(" + ",".join(f"{a}:{k.canon()}" for a, k in f["args"]) + ")->"
                     + f["result"].canon() + "!" + (f["error"] or "none"))
    data = "\n".join(canon).encode("utf-8")
    for blob in extra:
        data += b"\n" + blob
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h - (1 << 32) if h >= (1 << 31) else h


# ---------------------------------------------------------------- type mapping

APP_PRIM = {"bool": "bool", "i16": "qint16", "u16": "quint16", "i32": "qint32", "u32": "quint32",
            "i64": "qint64", "u64": "quint64", "usize": "quint64", "f32": "float",
            "bytes": "QByteArray", "text": "QString", "unit": "void", "callback": "CoreCallback"}
CORE_PRIM = {"bool": "bool", "i16": "int16_t", "u16": "uint16_t", "i32": "int32_t", "u32": "uint32_t",
             "i64": "int64_t", "u64": "uint64_t", "usize": "uint64_t", "f32": "float",
             "bytes": "std::vector<uint8_t>", "text": "std::string", "unit": "void",
             "callback": "CallbackRef", "sink": "EventSinkRef"}


def app_type(k):
    if k.name in APP_PRIM:
        return APP_PRIM[k.name]
    if k.name == "opt":
        return f"std::optional<{app_type(k.args[0])}>"
    if k.name == "list":
        return "QStringList" if k.args[0].name == "text" else f"QList<{app_type(k.args[0])}>"
    if k.name == "map":
        return f"QMap<{app_type(k.args[0])}, {app_type(k.args[1])}>"
    if k.name == "pair":
        return f"std::pair<{app_type(k.args[0])}, {app_type(k.args[1])}>"
    return k.name


def core_type(k):
    if k.name in CORE_PRIM:
        return CORE_PRIM[k.name]
    if k.name == "opt":
        return f"std::optional<{core_type(k.args[0])}>"
    if k.name == "list":
        return f"std::vector<{core_type(k.args[0])}>"
    if k.name == "map":
        return f"std::map<{core_type(k.args[0])}, {core_type(k.args[1])}>"
    if k.name == "pair":
        return f"std::pair<{core_type(k.args[0])}, {core_type(k.args[1])}>"
    return k.name


SCALARS = {"bool", "i16", "u16", "i32", "u32", "i64", "u64", "usize", "f32"}


def param(k, tf, name, enums):
    t = tf(k)
    if k.name in SCALARS or k.name in enums or k.name in ("callback", "sink"):
        return f"{t} {name}"
    return f"const {t}& {name}"


def default_value(k, enums):
    if k.name in SCALARS:
        return "{}"
    return ""


# ---------------------------------------------------------------- shared pieces


def gen_types(records, enums, unions, order, tf, text_type, string_of):
    out = []
    for kind, name in order:
        if kind == "enum":
            out.append(f"enum class {name} : int32_t {{")
            out += [f"    {v} = {i}," for i, v in enumerate(enums[name])]
            out.append("};")
            out.append(f"inline constexpr int32_t k{name}Count = {len(enums[name])};")
            out.append(f"{text_type} toString({name} value);")
            out.append("")
        elif kind == "record":
            out.append(f"struct {name} {{")
            for f, k in records[name]:
                init = "{}" if k.name in SCALARS or k.name in enums else ""
                out.append(f"    {tf(k)} {f}{init};")
            out.append(f"    bool operator==(const {name}&) const = default;")
            out.append("};")
            out.append(f"{text_type} toString(const {name}& value);")
            out.append("")
        else:
            out.append(f"struct {name} {{")
            for v, fields in unions[name]:
                out.append(f"    struct {v} {{")
                for f, k in fields:
                    init = "{}" if k.name in SCALARS or k.name in enums else ""
                    out.append(f"        {tf(k)} {f}{init};")
                out.append(f"        bool operator==(const {v}&) const = default;")
                out.append("    };")
            out.append(f"    std::variant<{', '.join(v for v, _ in unions[name])}> value;")
            out.append(f"    bool operator==(const {name}&) const = default;")
            out.append("};")
            out.append(f"{text_type} toString(const {name}& value);")
            out.append("")
    return out


def gen_codec_decls(records, enums, unions, order):
    out = []
    for kind, name in order:
        out.append(f"template <> struct Wire<{name}> {{")
        out.append(f"    static void write(WireWriter& w, const {name}& v);")
        out.append(f"    static {name} read(WireReader& r);")
        out.append("};")
    return out


def gen_codec_defs(records, enums, unions, order, enum_range_error, union_tag_error, to_text):
    out = []
    for kind, name in order:
        if kind == "enum":
            out.append(f"void Wire<{name}>::write(WireWriter& w, const {name}& v) {{ w.writeI32(int32_t(v)); }}")
            out.append(f"{name} Wire<{name}>::read(WireReader& r) {{")
            out.append("    const int32_t index = r.readI32();")
            out.append(f"    if (index < 0 || index >= k{name}Count)")
            out.append(f"        {enum_range_error(name)};")
            out.append(f"    return {name}(index);")
            out.append("}")
            out.append(f"{to_text('')} toString({name} value) {{")
            out.append("    static const char* const names[] = {" + ", ".join(f'"{v}"' for v in enums[name]) + "};")
            expr = '"' + name + '." + std::string(names[int32_t(value)])'
            out.append(f"    return {to_text(expr)};")
            out.append("}")
        elif kind == "record":
            fields = records[name]
            out.append(f"void Wire<{name}>::write(WireWriter& w, const {name}& v) {{")
            out += [f"    wireWrite(w, v.{f});" for f, _ in fields]
            if not fields:
                out.append("    (void)w; (void)v;")
            out.append("}")
            out.append(f"{name} Wire<{name}>::read(WireReader& r) {{")
            out.append(f"    {name} v;")
            out += [f"    v.{f} = wireRead<{TYPE(k)}>(r);" for f, k in fields]
            if not fields:
                out.append("    (void)r;")
            out.append("    return v;")
            out.append("}")
            parts = ", ".join(f + ': " + wireToText(value.' + f + ') + "' for f, _ in fields)
            expr = 'std::string("' + name + '(' + parts + ')")'
            out.append(f"{to_text('')} toString(const {name}& value) {{")
            if not fields:
                out.append("    (void)value;")
            out.append(f"    return {to_text(expr)};")
            out.append("}")
        else:
            variants = unions[name]
            out.append(f"void Wire<{name}>::write(WireWriter& w, const {name}& v) {{")
            out.append("    w.writeI32(int32_t(v.value.index()));")
            out.append("    std::visit([&](const auto& x) {")
            out.append("        using X = std::decay_t<decltype(x)>;")
            for vi, (v, fields) in enumerate(variants):
                kw = "if" if vi == 0 else "else if"
                out.append(f"        {kw} constexpr (std::is_same_v<X, {name}::{v}>) {{")
                out += [f"            wireWrite(w, x.{f});" for f, _ in fields]
                if not fields:
                    out.append("            (void)x;")
                out.append("        }")
            out.append("    }, v.value);")
            out.append("}")
            out.append(f"{name} Wire<{name}>::read(WireReader& r) {{")
            out.append("    switch (r.readI32()) {")
            for vi, (v, fields) in enumerate(variants):
                out.append(f"    case {vi}: {{")
                out.append(f"        {name}::{v} x;")
                out += [f"        x.{f} = wireRead<{TYPE(k)}>(r);" for f, k in fields]
                out.append(f"        return {name}{{x}};")
                out.append("    }")
            out.append("    default:")
            out.append(f"        {union_tag_error};")
            out.append("    }")
            out.append("}")
            out.append(f"{to_text('')} toString(const {name}& value) {{")
            out.append("    return std::visit([](const auto& x) {")
            out.append("        using X = std::decay_t<decltype(x)>;")
            for vi, (v, fields) in enumerate(variants):
                kw = "if" if vi == 0 else "else if"
                parts = ", ".join(f + ': " + wireToText(x.' + f + ') + "' for f, _ in fields)
                out.append(f"        {kw} constexpr (std::is_same_v<X, {name}::{v}>) {{")
                if not fields:
                    out.append("            (void)x;")
                expr = 'std::string("' + name + '.' + v + '(' + parts + ')")'
                out.append(f"            return {to_text(expr)};")
                out.append("        }")
            out.append(f"        else return {to_text('std::string()')};")
            out.append("    }, value.value);")
            out.append("}")
        out.append("")
    return out


TYPE = None  # set per side


# ---------------------------------------------------------------- application side


def gen_app(records, enums, unions, fns, order, h):
    global TYPE
    TYPE = app_type
    hdr = [
        "// Generated by interface/generate_bridge.py from interface/core_api.idl. Do not edit.",
        "#pragma once",
        "",
        '#include "core_bridge/core_call_handler.h"',
        "",
        "#include <QCoroTask>",
        "#include <QList>",
        "#include <QMap>",
        "#include <QString>",
        "#include <QStringList>",
        "",
        "#include <optional>",
        "#include <utility>",
        "#include <variant>",
        "",
        f"inline constexpr int32_t kCoreContentHash = {h};",
        "",
    ]
    hdr += gen_types(records, enums, unions, order, app_type, "QString", None)
    hdr += gen_codec_decls(records, enums, unions, order)
    hdr += ["", "// One method per function of the core library's table.", "class CoreLibApi {", "public:",
            "    virtual ~CoreLibApi() = default;"]
    impl_decl, impl = [], []
    for f in sorted(fns, key=lambda f: f["name"]):
        params = [param(k, app_type, a, enums) for a, k in f["args"] if k.name != "sink"]
        plist = ", ".join(params)
        r = app_type(f["result"])
        if f["mode"] == "async":
            ret = f"QCoro::Task<{r}>"
        elif f["mode"] == "sync":
            ret = r
        else:
            ret = f"CoreEventStream<{app_type(f['item'])}>"
        hdr.append(f"    virtual {ret} {f['name']}({plist}) = 0;")
        impl_decl.append(f"    {ret} {f['name']}({plist}) override;")
        err = {"CoreCallError": "CoreErrorDecoder::CoreCallError", "text": "CoreErrorDecoder::Text",
               None: "CoreErrorDecoder::None"}[f["error"]]
        writes = []
        for a, k in f["args"]:
            if k.name == "sink":
                writes.append("wireWriteSink(w, sink);")
            elif k.name == "callback":
                writes.append(f"w.writeI64(m_handler.encodeCallback({a}));")
            else:
                writes.append(f"wireWrite(w, {a});")
        body = " ".join(writes) if writes else "(void)w;"
        impl.append(f"{ret} CoreLibApiImpl::{f['name']}({plist}) {{")
        if f["mode"] == "async":
            impl.append(f"    auto pending = m_handler.sendAsync({f['id']}, [&](WireWriter& w) {{ {body} }});")
            impl.append(f"    return CoreCallHandler::awaitReply<{r}>(std::move(pending), {err});")
        elif f["mode"] == "sync":
            impl.append(f"    return m_handler.executeSync<{r}>({f['id']}, [&](WireWriter& w) {{ {body} }}, {err});")
        else:
            impl.append(f"    return m_handler.executeStream<{app_type(f['item'])}>({f['id']}, "
                        f"[&](WireWriter& w, const QString& sink) {{ {body} }});")
        impl.append("}")
        impl.append("")
    unimpl = ["// A base for partial implementations (fakes in tests): every call it does not override",
              "// fails at once with UnimplementedError naming the call.",
              "class CoreLibApiUnimplemented : public CoreLibApi {", "public:"]
    for f in sorted(fns, key=lambda f: f["name"]):
        ptypes = ", ".join(param(k, app_type, "", enums).strip() for a, k in f["args"] if k.name != "sink")
        r = app_type(f["result"])
        ret = (f"QCoro::Task<{r}>" if f["mode"] == "async" else r if f["mode"] == "sync"
               else f"CoreEventStream<{app_type(f['item'])}>")
        unimpl.append(f"    {ret} {f['name']}({ptypes}) override {{ throw UnimplementedError(QStringLiteral(\"{f['name']}\")); }}")
    unimpl.append("};")
    hdr += ["};", ""] + unimpl + ["",
            "// Runs each call through the bridge in its mode (asynchronous, synchronous or stream).",
            "class CoreLibApiImpl final : public CoreLibApi {", "public:",
            "    explicit CoreLibApiImpl(CoreCallHandler& handler) : m_handler(handler) {}"]
    hdr += impl_decl
    hdr += ["", "private:", "    CoreCallHandler& m_handler;", "};", ""]
    cpp = ["// Generated by interface/generate_bridge.py from interface/core_api.idl. Do not edit.",
           '#include "core_bridge_generated.h"', "", "#include <type_traits>", "",
           "static QString fromStd(const std::string& s) { return QString::fromStdString(s); }", ""]
    cpp += gen_codec_defs(records, enums, unions, order,
                          lambda n: f'throw RangeError(QStringLiteral("Invalid value index %1 for {n}").arg(index))',
                          "throw UnimplementedError(QString())",
                          lambda e: "QString" if e == "" else f"fromStd({e})")
    cpp += impl
    return "\n".join(hdr), "\n".join(cpp)


# ---------------------------------------------------------------- core side


def gen_core(records, enums, unions, fns, order, h):
    global TYPE
    TYPE = core_type
    hdr = [
        "// Generated by interface/generate_bridge.py from interface/core_api.idl. Do not edit.",
        "#pragma once",
        "",
        '#include "wire.h"',
        "",
        "#include <cstdint>",
        "#include <map>",
        "#include <optional>",
        "#include <string>",
        "#include <utility>",
        "#include <variant>",
        "#include <vector>",
        "",
        "namespace corelib {",
        "",
        f"inline constexpr int32_t kContentHash = {h};",
        "",
    ]
    hdr += gen_types(records, enums, unions, order, core_type, "std::string", None)
    hdr += gen_codec_decls(records, enums, unions, order)
    hdr += ["", "// What the core offers; a function left unimplemented answers an error saying so.",
            "class CoreServices {", "public:", "    virtual ~CoreServices() = default;"]
    cases, defaults = [], []
    for f in sorted(fns, key=lambda f: f["name"]):
        params = [param(k, core_type, a, enums) for a, k in f["args"]]
        r = core_type(f["result"])
        hdr.append(f"    virtual {r} {f['name']}({', '.join(params)});")
        unused = " ".join(f"(void){a};" for a, _ in f["args"])
        defaults.append(f"{r} CoreServices::{f['name']}({', '.join(params)}) {{ {unused} "
                        f"throw CallError(\"{f['name']} is not available in this core\"); }}")
        reads = [f"    auto {a} = wireRead<{core_type(k)}>(r);" for a, k in f["args"]]
        call = f"services.{f['name']}({', '.join(a for a, _ in f['args'])})"
        cases.append(f"    case {f['id']}: {{")
        cases += ["    " + x for x in reads]
        cases.append("        r.expectEnd();")
        cases.append("        reading = false;")
        if f["result"].name == "unit":
            cases.append(f"        {call};")
            cases.append("        return successReply();")
        else:
            cases.append(f"        auto result = {call};")
            cases.append("        WireWriter w = successWriter();")
            cases.append("        wireWrite(w, result);")
            cases.append("        return w.take();")
        cases.append("    }")
    hdr += ["};", "",
            "enum class CallMode { Async, Sync, Stream };",
            "struct FunctionInfo {", "    int32_t id;", "    const char* name;", "    CallMode mode;", "};",
            "// The table entry of a function id, or null when the id is unknown.",
            "const FunctionInfo* findFunction(int32_t id);",
            "// Decodes the arguments of a known function, runs it and encodes its reply (action byte",
            "// and payload). Errors become error or panic replies; nothing escapes.",
            "std::vector<uint8_t> dispatchCall(CoreServices& services, int32_t id, const uint8_t* data,",
            "                                  size_t length);",
            "", "} // namespace corelib", ""]
    table = ",\n".join(f"    {{{f['id']}, \"{f['name']}\", CallMode::{f['mode'].capitalize()}}}"
                       for f in sorted(fns, key=lambda f: f["id"]))
    cpp = ["// Generated by interface/generate_bridge.py from interface/core_api.idl. Do not edit.",
           '#include "core_generated.h"', "", "#include <type_traits>", "", "namespace corelib {", ""]
    cpp += gen_codec_defs(records, enums, unions, order,
                          lambda n: f'throw WireError("invalid value index for {n}")',
                          'throw WireError("unknown union tag")',
                          lambda e: "std::string" if e == "" else e)
    cpp += defaults
    cpp += ["", "static const FunctionInfo kFunctions[] = {", table, "};", "",
            "const FunctionInfo* findFunction(int32_t id) {",
            "    for (const auto& f : kFunctions)", "        if (f.id == id)", "            return &f;",
            "    return nullptr;", "}", "",
            "std::vector<uint8_t> dispatchCall(CoreServices& services, int32_t id, const uint8_t* data,",
            "                                  size_t length) {",
            "    WireReader r(data, length);",
            "    bool reading = true;",
            "    try {",
            "        switch (id) {"]
    cpp += ["    " + c for c in cases]
    cpp += ["        default:",
            "            return panicReply(\"unknown function id \" + std::to_string(id));",
            "        }",
            "    } catch (const WireError& e) {",
            "        if (reading)",
            "            return errorReply(std::string(\"malformed arguments: \") + e.what());",
            "        return panicReply(e.what());",
            "    } catch (const CallError& e) {",
            "        return errorReply(e.what());",
            "    } catch (const std::exception& e) {",
            "        return panicReply(e.what());",
            "    } catch (...) {",
            "        return panicReply(\"unknown failure\");",
            "    }",
            "}", "", "} // namespace corelib", ""]
    return "\n".join(hdr), "\n".join(cpp)


def write_if_changed(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def main():
    idl, out = Path(sys.argv[1]), Path(sys.argv[2])
    extra = [Path(a).read_bytes() for a in sys.argv[3:]]
    records, enums, unions, fns, order = parse(idl)
    h = content_hash(records, enums, unions, fns, order, extra)
    ah, acpp = gen_app(records, enums, unions, fns, order, h)
    ch, ccpp = gen_core(records, enums, unions, fns, order, h)
    write_if_changed(out / "app" / "core_bridge_generated.h", ah)
    write_if_changed(out / "app" / "core_bridge_generated.cpp", acpp)
    write_if_changed(out / "core" / "core_generated.h", ch)
    write_if_changed(out / "core" / "core_generated.cpp", ccpp)


if __name__ == "__main__":
    main()
