#!/usr/bin/env python3
"""Generates both sides of the core bridge from core_api.idl.

    generate_bridge.py IDL OUT_DIR [EXTRA_SCHEMA...]
    generate_bridge.py --outputs IDL OUT_DIR      (prints the files it would write)

The description is divided into modules (`module NAME`); each module gets its own files on both
sides, so a feature includes only its own calls:

- OUT_DIR/app/bridge/MODULE.{h,cpp}: the module's records with Qt types, their codecs and the
  thin wrappers bridge::<call>(api, …) over the API object the caller holds;
- OUT_DIR/app/bridge/MODULE_hash.h: qHash() of the module's records and unions (defined in
  MODULE.cpp), for the code that puts them in hashed containers;
- OUT_DIR/app/core_bridge_generated.{h,cpp}: every module, the CoreLibApi interface with one
  method per function, its implementation and the content hash;
- OUT_DIR/core/core_api/MODULE.{h,cpp}: the module's records with standard C++ types, their
  codecs and the interface of its calls that the core implements (MODULE_NAMECalls);
- OUT_DIR/core/core_generated.{h,cpp}: CoreServices (one object per module), the content hash
  and dispatchCall, which routes a call to its module's object.

Both sides read and write bytes through the one shared layout (wire_format.h). Both carry the
same content hash, derived from the canonical form of every declaration (modules play no part in
it), so a library built from another description is refused at load time. The bytes of each
EXTRA_SCHEMA file (the FlatBuffers schemas exchanged outside the wire codec) are folded into that
hash too.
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


class Decl:
    """What the generator knows of the description: declarations in file order, functions, and
    the module of each."""

    def __init__(self):
        self.records, self.enums, self.unions, self.fns = {}, {}, {}, []
        self.secret_fields = set()  # (record, field) printed as "[redacted]" by toString
        self.order = []          # (kind, name) in file order; the content hash follows it
        self.module_of = {}      # type name -> module
        self.modules = []        # module names in file order


def parse(path):
    d = Decl()
    module = None
    lines = [l.split("#", 1)[0].rstrip() for l in Path(path).read_text(encoding="utf-8").splitlines()]
    i = 0

    def declare(kind, name):
        if module is None:
            sys.exit(f"{kind} {name} comes before any module line")
        d.order.append((kind, name))
        d.module_of[name] = module

    while i < len(lines):
        line = lines[i].strip()
        i += 1
        if not line:
            continue
        if line.startswith("module "):
            module = line.split()[1]
            if module in d.modules:
                sys.exit(f"module {module} is declared twice")
            d.modules.append(module)
        elif line.startswith("record "):
            name, fields = line.split()[1], []
            while lines[i].strip() != "end":
                if lines[i].strip():
                    fname, kind = lines[i].split(":", 1)
                    # "token: opt<text> secret": the text form never shows the value.
                    kind = kind.strip()
                    if kind.endswith(" secret"):
                        kind = kind[:-len(" secret")]
                        d.secret_fields.add((name, fname.strip()))
                    fields.append((fname.strip(), parse_kind(kind)))
                i += 1
            i += 1
            d.records[name] = fields
            declare("record", name)
        elif line.startswith("enum "):
            parts = line.split()
            d.enums[parts[1]] = parts[2:]
            declare("enum", parts[1])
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
            d.unions[name] = variants
            declare("union", name)
        elif line.startswith("fn "):
            m = re.fullmatch(r"fn (\d+) (\w+) (async|sync|stream<(\w+)>) \((.*)\)"
                             r"(?: -> (\S+))?(?: ! (\w+))?", line)
            if not m:
                sys.exit(f"bad function line: {line}")
            if module is None:
                sys.exit(f"function {m.group(2)} comes before any module line")
            args, fixed = [], {}
            for a in filter(None, (x.strip() for x in split_top(m.group(5)))):
                aname, kind = a.split(":", 1)
                aname = aname.strip()
                # "name: Enum = value": the wrapper supplies the value itself.
                if "=" in kind:
                    kind, value = (x.strip() for x in kind.split("=", 1))
                    fixed[aname] = value
                args.append((aname, parse_kind(kind)))
            mode = "stream" if m.group(3).startswith("stream") else m.group(3)
            d.fns.append(dict(id=int(m.group(1)), name=m.group(2), mode=mode,
                              item=parse_kind(m.group(4)) if m.group(4) else None, args=args,
                              fixed=fixed, result=parse_kind(m.group(6) or "unit"),
                              error=m.group(7), module=module))
        else:
            sys.exit(f"cannot read line: {line}")
    for f in d.fns:
        for a, value in f["fixed"].items():
            kind = dict(f["args"])[a]
            if kind.name in d.enums:
                if value not in d.enums[kind.name]:
                    sys.exit(f"{f['name']}: {a} can only be fixed to a value of its enumeration")
            elif fixed_numbers(kind, value) is None and fixed_plain(kind, value) is None:
                sys.exit(f"{f['name']}: {a} can only be fixed to an enumeration value, an integer, "
                         "a list of integers, true or false, or the empty text \"\"")
    return d


INTEGERS = {"i16", "u16", "i32", "u32", "i64", "u64", "usize"}


def fixed_numbers(kind, value):
    """The integers of a fixed integer ("2048") or integer list ("[640, 1200]"); None when the
    kind or the value is neither."""
    if kind.name in INTEGERS and re.fullmatch(r"-?\d+", value):
        return [int(value)]
    if kind.name == "list" and kind.args[0].name in INTEGERS:
        m = re.fullmatch(r"\[\s*(-?\d+(?:\s*,\s*-?\d+)*)?\s*\]", value)
        if m:
            return [int(x) for x in re.findall(r"-?\d+", value)]
    return None


def fixed_plain(kind, value):
    """The application's expression for a fixed bool ("true") or empty text (\"\"); None when
    the kind or the value is neither."""
    if kind.name == "bool" and value in ("true", "false"):
        return value
    if kind.name == "text" and value == '""':
        return "QString()"
    return None


def fixed_app_value(kind, value, enums):
    if kind.name in enums:
        return f"{kind.name}::{value}"
    plain = fixed_plain(kind, value)
    if plain is not None:
        return plain
    numbers = fixed_numbers(kind, value)
    if kind.name == "list":
        return f"{app_type(kind)}{{" + ", ".join(str(n) for n in numbers) + "}"
    return f"{app_type(kind)}({numbers[0]})"


def split_top(s):
    parts, depth, cur = [], 0, ""
    for ch in s:
        depth += ch in "<["
        depth -= ch in ">]"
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
        return f"OrderedMap<{app_type(k.args[0])}, {app_type(k.args[1])}>"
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
        return f"OrderedMap<{core_type(k.args[0])}, {core_type(k.args[1])}>"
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

GENERATED = "// Generated by interface/generate_bridge.py from interface/core_api.idl. Do not edit."
COMPOSITES = ("opt", "list", "map", "pair")


def named_types(k):
    if k.name in COMPOSITES:
        for a in k.args:
            yield from named_types(a)
    elif k.name not in PRIMS:
        yield k.name


def module_decls(d, module):
    return [(kind, name) for kind, name in d.order if d.module_of[name] == module]


def module_fns(d, module):
    return sorted((f for f in d.fns if f["module"] == module), key=lambda f: f["name"])


def module_deps(d, module):
    """The other modules whose types this module's declarations and calls use."""
    kinds = []
    for kind, name in module_decls(d, module):
        if kind == "record":
            kinds += [k for _, k in d.records[name]]
        elif kind == "union":
            kinds += [k for _, fs in d.unions[name] for _, k in fs]
    for f in module_fns(d, module):
        kinds += [k for _, k in f["args"]] + [f["result"]] + ([f["item"]] if f["item"] else [])
    deps = []
    for k in kinds:
        for n in named_types(k):
            if n not in d.module_of:
                sys.exit(f"unknown kind {n} in module {module}")
            m = d.module_of[n]
            if m != module and m not in deps:
                deps.append(m)
    return sorted(deps, key=d.modules.index)


def calls_class(module):
    return module[0].upper() + module[1:] + "Calls"


def gen_types(d, decls, tf, text_type):
    out = []
    for kind, name in decls:
        if kind == "enum":
            out.append(f"enum class {name} : int32_t {{")
            out += [f"    {v} = {i}," for i, v in enumerate(d.enums[name])]
            out.append("};")
            out.append(f"inline constexpr int32_t k{name}Count = {len(d.enums[name])};")
            out.append(f"{text_type} toString({name} value);")
            out.append("")
        elif kind == "record":
            out.append(f"struct {name} {{")
            for f, k in d.records[name]:
                init = "{}" if k.name in SCALARS or k.name in d.enums else ""
                out.append(f"    {tf(k)} {f}{init};")
            out.append(f"    bool operator==(const {name}&) const = default;")
            out.append("};")
            out.append(f"{text_type} toString(const {name}& value);")
            out.append("")
        else:
            out.append(f"struct {name} {{")
            for v, fields in d.unions[name]:
                out.append(f"    struct {v} {{")
                for f, k in fields:
                    init = "{}" if k.name in SCALARS or k.name in d.enums else ""
                    out.append(f"        {tf(k)} {f}{init};")
                out.append(f"        bool operator==(const {v}&) const = default;")
                out.append("    };")
            out.append(f"    std::variant<{', '.join(v for v, _ in d.unions[name])}> value;")
            out.append(f"    bool operator==(const {name}&) const = default;")
            out.append("};")
            out.append(f"{text_type} toString(const {name}& value);")
            out.append("")
    return out


# ns: the namespace prefix of this side's types and codec classes ("" or "corelib::").
def gen_codec_decls(decls, ns):
    out = []
    for _, name in decls:
        out.append(f"template <> struct tulm_wire::Wire<{ns}{name}> {{")
        out.append(f"    static void write({ns}WireWriter& w, const {ns}{name}& v);")
        out.append(f"    static {ns}{name} read({ns}WireReader& r);")
        out.append("};")
    return out


def gen_codec_defs(d, decls, tf, ns):
    """The codecs of the declarations, at global scope. Both sides get the same code: only the
    type names differ."""
    out = []
    for kind, name in decls:
        T = ns + name
        head_w = f"void tulm_wire::Wire<{T}>::write({ns}WireWriter& w, const {T}& v)"
        head_r = f"{T} tulm_wire::Wire<{T}>::read({ns}WireReader& r)"
        if kind == "enum":
            out.append(f"{head_w} {{ w.writeI32(int32_t(v)); }}")
            out.append(f"{head_r} {{ return {T}(r.readEnumIndex(\"{name}\", {ns}k{name}Count)); }}")
        elif kind == "record":
            fields = d.records[name]
            out.append(head_w + " {")
            out += [f"    wireWrite(w, v.{f});" for f, _ in fields]
            if not fields:
                out.append("    (void)w; (void)v;")
            out.append("}")
            out.append(head_r + " {")
            out.append(f"    {T} v;")
            out += [f"    v.{f} = wireRead<{tf(k)}>(r);" for f, k in fields]
            if not fields:
                out.append("    (void)r;")
            out.append("    return v;")
            out.append("}")
        else:
            variants = d.unions[name]
            out.append(head_w + " {")
            out.append("    w.writeI32(int32_t(v.value.index()));")
            out.append("    std::visit([&](const auto& x) {")
            out.append("        using X = std::decay_t<decltype(x)>;")
            for vi, (v, fields) in enumerate(variants):
                kw = "if" if vi == 0 else "else if"
                out.append(f"        {kw} constexpr (std::is_same_v<X, {T}::{v}>) {{")
                out += [f"            wireWrite(w, x.{f});" for f, _ in fields]
                if not fields:
                    out.append("            (void)x;")
                out.append("        }")
            out.append("    }, v.value);")
            out.append("}")
            out.append(head_r + " {")
            out.append("    const int32_t tag = r.readI32();")
            out.append("    switch (tag) {")
            for vi, (v, fields) in enumerate(variants):
                out.append(f"    case {vi}: {{")
                out.append(f"        {T}::{v} x;")
                out += [f"        x.{f} = wireRead<{tf(k)}>(r);" for f, k in fields]
                out.append(f"        return {T}{{x}};")
                out.append("    }")
            out.append("    default:")
            out.append(f"        r.failUnionTag(\"{name}\", tag);")
            out.append("    }")
            out.append("}")
        out.append("")
    return out


def gen_text_defs(d, decls, to_text):
    out = []
    for kind, name in decls:
        if kind == "enum":
            out.append(f"{to_text('')} toString({name} value) {{")
            out.append("    static const char* const names[] = {" + ", ".join(f'"{v}"' for v in d.enums[name]) + "};")
            expr = '"' + name + '." + std::string(names[int32_t(value)])'
            out.append(f"    return {to_text(expr)};")
            out.append("}")
        elif kind == "record":
            fields = d.records[name]

            def field_text(f, k):
                if (name, f) not in d.secret_fields:
                    return "wireToText(value." + f + ")"
                # Whether an optional secret is there is no secret; its value is.
                if k.name == "opt":
                    return 'std::string(value.' + f + ' ? "[redacted]" : "null")'
                return 'std::string("[redacted]")'

            parts = ", ".join(f + ': " + ' + field_text(f, k) + ' + "' for f, k in fields)
            expr = 'std::string("' + name + '(' + parts + ')")'
            out.append(f"{to_text('')} toString(const {name}& value) {{")
            if not fields:
                out.append("    (void)value;")
            out.append(f"    return {to_text(expr)};")
            out.append("}")
        else:
            out.append(f"{to_text('')} toString(const {name}& value) {{")
            out.append("    return std::visit([](const auto& x) {")
            out.append("        using X = std::decay_t<decltype(x)>;")
            for vi, (v, fields) in enumerate(d.unions[name]):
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


def gen_hash_header(d, module):
    """The qHash() of the module's records and unions, in a header of their own so that only the
    code that hashes them includes it."""
    hdr = [GENERATED, "#pragma once", "", f'#include "bridge/{module}.h"']
    hdr += [f'#include "bridge/{m}_hash.h"' for m in module_deps(d, module)]
    hdr += ["", "#include <cstddef>", ""]
    for kind, name in module_decls(d, module):
        if kind != "enum":
            hdr.append(f"size_t qHash(const {name}& value, size_t seed = 0);")
    hdr.append("")
    return "\n".join(hdr)


def gen_hash_defs(d, decls):
    """qHash() of records and unions: a union folds in its variant's index before the fields."""
    out = []
    for kind, name in decls:
        if kind == "record":
            fields = d.records[name]
            out.append(f"size_t qHash(const {name}& value, size_t seed) {{")
            if not fields:
                out.append("    (void)value;")
            out += [f"    seed = wireHash(seed, value.{f});" for f, _ in fields]
            out.append("    return seed;")
            out.append("}")
            out.append("")
        elif kind == "union":
            out.append(f"size_t qHash(const {name}& value, size_t seed) {{")
            out.append("    seed = wireHashCombine(seed, value.value.index());")
            out.append("    return std::visit([seed](const auto& x) {")
            out.append("        using X = std::decay_t<decltype(x)>;")
            out.append("        size_t h = seed;")
            for vi, (v, fields) in enumerate(d.unions[name]):
                kw = "if" if vi == 0 else "else if"
                out.append(f"        {kw} constexpr (std::is_same_v<X, {name}::{v}>) {{")
                if not fields:
                    out.append("            (void)x;")
                out += [f"            h = wireHash(h, x.{f});" for f, _ in fields]
                out.append("        }")
            out.append("        return h;")
            out.append("    }, value.value);")
            out.append("}")
            out.append("")
    return out


# ---------------------------------------------------------------- application side


def app_signature(f, enums, skip_fixed=False):
    r = app_type(f["result"])
    if f["mode"] == "async":
        ret = f"QCoro::Task<{r}>"
    elif f["mode"] == "sync":
        ret = r
    else:
        ret = f"CoreEventStream<{app_type(f['item'])}>"
    params = [param(k, app_type, a, enums) for a, k in f["args"]
              if k.name != "sink" and not (skip_fixed and a in f["fixed"])]
    return ret, ", ".join(params)


def gen_app_module(d, module):
    decls, fns = module_decls(d, module), module_fns(d, module)
    needs_handler = any(f["mode"] == "stream" or any(k.name == "callback" for _, k in f["args"]) for f in fns)
    hdr = [GENERATED, "#pragma once", ""]
    if needs_handler:
        hdr.append('#include "core_bridge/core_call_handler.h"')
    hdr.append('#include "core_bridge/wire_codec.h"')
    hdr += [f'#include "bridge/{m}.h"' for m in module_deps(d, module)]
    hdr.append("")
    if any(f["mode"] == "async" for f in fns):
        hdr.append("#include <QCoroTask>")
    hdr += ["#include <QList>", "#include <QString>", "#include <QStringList>", "",
            "#include <optional>", "#include <utility>", "#include <variant>", ""]
    hdr += gen_types(d, decls, app_type, "QString")
    hdr += gen_codec_decls(decls, "")
    wrappers_h, wrappers = [], []
    for f in fns:
        ret, plist = app_signature(f, d.enums, skip_fixed=True)
        names = ", ".join((fixed_app_value(k, f["fixed"][a], d.enums) if a in f["fixed"] else a)
                          for a, k in f["args"] if k.name != "sink")
        if f["fixed"]:
            wrappers_h.append("// Supplies " + ", ".join(f"{a} {f['fixed'][a]}" for a in f["fixed"]) + " itself.")
        full = "CoreLibApi& api" + (", " + plist if plist else "")
        wrappers_h.append(f"{ret} {f['name']}({full});")
        wrappers.append(f"{ret} {f['name']}({full}) {{ return api.{f['name']}({names}); }}")
    if fns:
        hdr += ["", "class CoreLibApi;", "",
                "// Thin wrappers named after the calls, on the API object the caller holds (the",
                "// container's coreLibApiProvider); they supply the arguments the call fixes.",
                "namespace bridge {"] + wrappers_h + ["} // namespace bridge"]
    hdr.append("")
    cpp = [GENERATED, f'#include "bridge/{module}.h"', "", '#include "core_bridge_generated.h"',
           f'#include "bridge/{module}_hash.h"', '#include "core_bridge/wire_hash.h"', "",
           "#include <type_traits>", "",
           "static QString fromStd(const std::string& s) { return QString::fromStdString(s); }", ""]
    cpp += gen_codec_defs(d, decls, app_type, "")
    cpp += gen_text_defs(d, decls, lambda e: "QString" if e == "" else f"fromStd({e})")
    cpp += gen_hash_defs(d, decls)
    if fns:
        cpp += ["namespace bridge {"] + wrappers + ["} // namespace bridge"]
    cpp.append("")
    return "\n".join(hdr), "\n".join(cpp), gen_hash_header(d, module)


def gen_app_api(d, h):
    fns = sorted(d.fns, key=lambda f: f["name"])
    hdr = [GENERATED, "#pragma once", "", '#include "core_bridge/core_call_handler.h"']
    hdr += [f'#include "bridge/{m}.h"' for m in d.modules]
    hdr += ["", "#include <QCoroTask>", "",
            f"inline constexpr int32_t kCoreContentHash = {h};", "",
            "// One method per function of the core library's table.", "class CoreLibApi {", "public:",
            "    virtual ~CoreLibApi() = default;"]
    impl_decl, impl = [], []
    for f in fns:
        ret, plist = app_signature(f, d.enums)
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
        r = app_type(f["result"])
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
    for f in fns:
        ret, _ = app_signature(f, d.enums)
        ptypes = ", ".join(param(k, app_type, "", d.enums).strip() for a, k in f["args"] if k.name != "sink")
        unimpl.append(f"    {ret} {f['name']}({ptypes}) override {{ throw UnimplementedError(QStringLiteral(\"{f['name']}\")); }}")
    unimpl.append("};")
    hdr += ["};", ""] + unimpl + ["",
            "// Runs each call through the bridge in its mode (asynchronous, synchronous or stream).",
            "class CoreLibApiImpl final : public CoreLibApi {", "public:",
            "    explicit CoreLibApiImpl(CoreCallHandler& handler) : m_handler(handler) {}"]
    hdr += impl_decl
    hdr += ["", "private:", "    CoreCallHandler& m_handler;", "};", ""]
    cpp = [GENERATED, '#include "core_bridge_generated.h"', ""] + impl
    return "\n".join(hdr), "\n".join(cpp)


# ---------------------------------------------------------------- core side


def core_params(f, enums):
    return ", ".join(param(k, core_type, a, enums) for a, k in f["args"])


def gen_core_module(d, module):
    decls, fns = module_decls(d, module), module_fns(d, module)
    cls = calls_class(module)
    hdr = [GENERATED, "#pragma once", "", '#include "wire.h"']
    hdr += [f'#include "core_api/{m}.h"' for m in module_deps(d, module)]
    hdr += ["", "#include <cstdint>", "#include <optional>", "#include <string>", "#include <utility>",
            "#include <variant>", "#include <vector>", "", "namespace corelib {", ""]
    hdr += gen_types(d, decls, core_type, "std::string")
    if fns:
        hdr += [f"// The {module} calls the core answers; a call left unimplemented answers an error saying so.",
                f"class {cls} {{", "public:", f"    virtual ~{cls}() = default;"]
        hdr += [f"    virtual {core_type(f['result'])} {f['name']}({core_params(f, d.enums)});" for f in fns]
        hdr += ["};", "",
                "// Decodes the arguments of one of these calls, runs it and encodes its success reply;",
                "// `reading` turns false once the arguments are read, so a later WireError is the call's own.",
                f"std::vector<uint8_t> dispatch{cls}({cls}& calls, int32_t id, WireReader& r, bool& reading);",
                ""]
    hdr += ["} // namespace corelib", ""]
    hdr += gen_codec_decls(decls, "corelib::")
    hdr.append("")

    defaults, cases = [], []
    for f in fns:
        unused = " ".join(f"(void){a};" for a, _ in f["args"])
        defaults.append(f"{core_type(f['result'])} {cls}::{f['name']}({core_params(f, d.enums)}) {{ {unused} "
                        f"throw CallError(\"{f['name']} is not available in this core\"); }}")
        cases.append(f"    case {f['id']}: {{")
        cases += [f"        auto {a} = wireRead<{core_type(k)}>(r);" for a, k in f["args"]]
        cases.append("        r.expectEnd();")
        cases.append("        reading = false;")
        call = f"calls.{f['name']}({', '.join(a for a, _ in f['args'])})"
        if f["result"].name == "unit":
            cases.append(f"        {call};")
            cases.append("        return successReply();")
        else:
            cases.append(f"        auto result = {call};")
            cases.append("        WireWriter w = successWriter();")
            cases.append("        wireWrite(w, result);")
            cases.append("        return w.take();")
        cases.append("    }")
    cpp = [GENERATED, f'#include "core_api/{module}.h"', "", "#include <type_traits>", "",
           "using namespace corelib;", ""]
    cpp += gen_codec_defs(d, decls, core_type, "corelib::")
    cpp += ["namespace corelib {", ""]
    cpp += gen_text_defs(d, decls, lambda e: "std::string" if e == "" else e)
    if fns:
        cpp += defaults
        cpp += ["", f"std::vector<uint8_t> dispatch{cls}({cls}& calls, int32_t id, WireReader& r, bool& reading) {{",
                "    switch (id) {"] + cases + [
                "    default:",
                f"        throw std::logic_error(\"function \" + std::to_string(id) + \" is not a {module} call\");",
                "    }", "}"]
    cpp += ["", "} // namespace corelib", ""]
    return "\n".join(hdr), "\n".join(cpp)


def gen_core_all(d, h):
    with_calls = [m for m in d.modules if module_fns(d, m)]
    hdr = [GENERATED, "#pragma once", ""]
    hdr += [f'#include "core_api/{m}.h"' for m in d.modules]
    hdr += ["", "#include <cstdint>", "#include <memory>", "#include <vector>", "", "namespace corelib {", "",
            f"inline constexpr int32_t kContentHash = {h};", "",
            "// Everything the core offers: one object per module answering that module's calls.",
            "// dispatchCall routes each call to the object of its module; a module left without one",
            "// answers that its calls are not available.",
            "struct CoreServices {"]
    hdr += [f"    std::shared_ptr<{calls_class(m)}> {m};" for m in with_calls]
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
                       for f in sorted(d.fns, key=lambda f: f["id"]))
    routes = []
    for m in with_calls:
        ids = sorted(f["id"] for f in d.fns if f["module"] == m)
        routes += [f"        case {i}:" for i in ids]
        routes.append(f"            return dispatch{calls_class(m)}(moduleOrNone(services.{m}), id, r, reading);")
    cpp = [GENERATED, '#include "core_generated.h"', "", "namespace corelib {", "",
           "static const FunctionInfo kFunctions[] = {", table, "};", "",
           "// A module without an object answers through its interface's defaults, which say the",
           "// call is not available.",
           "template <typename Calls> static Calls& moduleOrNone(const std::shared_ptr<Calls>& calls) {",
           "    static Calls none;",
           "    return calls ? *calls : none;",
           "}", "",
           "const FunctionInfo* findFunction(int32_t id) {",
           "    for (const auto& f : kFunctions)", "        if (f.id == id)", "            return &f;",
           "    return nullptr;", "}", "",
           "std::vector<uint8_t> dispatchCall(CoreServices& services, int32_t id, const uint8_t* data,",
           "                                  size_t length) {",
           "    WireReader r(data, length);",
           "    bool reading = true;",
           "    try {",
           "        switch (id) {"]
    cpp += routes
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


def outputs(d, out):
    files = {}
    for m in d.modules:
        files[out / "app" / "bridge" / f"{m}.h"] = ("app_module", m, 0)
        files[out / "app" / "bridge" / f"{m}.cpp"] = ("app_module", m, 1)
        files[out / "app" / "bridge" / f"{m}_hash.h"] = ("app_module", m, 2)
        files[out / "core" / "core_api" / f"{m}.h"] = ("core_module", m, 0)
        files[out / "core" / "core_api" / f"{m}.cpp"] = ("core_module", m, 1)
    files[out / "app" / "core_bridge_generated.h"] = ("app_api", None, 0)
    files[out / "app" / "core_bridge_generated.cpp"] = ("app_api", None, 1)
    files[out / "core" / "core_generated.h"] = ("core_all", None, 0)
    files[out / "core" / "core_generated.cpp"] = ("core_all", None, 1)
    return files


def write_if_changed(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def main():
    args = sys.argv[1:]
    list_only = args[:1] == ["--outputs"]
    if list_only:
        args = args[1:]
    idl, out = Path(args[0]), Path(args[1])
    d = parse(idl)
    files = outputs(d, out)
    if list_only:
        # For CMake: the files of each side, one line each, separated by commas.
        print(",".join(str(p) for p, (g, _, _) in files.items() if g.startswith("app")))
        print(",".join(str(p) for p, (g, _, _) in files.items() if g.startswith("core")))
        return
    extra = [Path(a).read_bytes() for a in args[2:]]
    h = content_hash(d.records, d.enums, d.unions, d.fns, d.order, extra)
    generated = {}
    for m in d.modules:
        generated[("app_module", m)] = gen_app_module(d, m)
        generated[("core_module", m)] = gen_core_module(d, m)
    generated[("app_api", None)] = gen_app_api(d, h)
    generated[("core_all", None)] = gen_core_all(d, h)
    for path, (g, m, part) in files.items():
        write_if_changed(path, generated[(g, m)][part])


if __name__ == "__main__":
    main()
