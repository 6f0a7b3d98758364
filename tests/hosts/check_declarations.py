"""The VBA module, the Delphi unit, the .NET binding and the Python package
declare what VeskData.h declares: every function with its arguments in
order (names, and how each is passed), the colour record field by field,
and every result code and cause with its number. What the pages show of the
VBA module and the Delphi unit stands line for line in their files, and the
VBA code they show beside the module uses only what the module declares,
each function with as many arguments as it takes.

Usage: check_declarations.py HEADER VBA_MODULE DELPHI_UNIT DOTNET PYTHON TREE
DOTNET is hosts/dotnet/VeskData.cs, PYTHON the folder that holds the veskdata
package; TREE is the top of the source tree, whose README.md and docs/*.md
hold the blocks."""

import os
import re
import sys

from support import block, expect, fail, marked_blocks, page_of


# --- VeskData.h ---------------------------------------------------------------

class CParam:
    def __init__(self, text):
        m = re.fullmatch(r"(const\s+)?(\w+)\s*(\**)\s*(\w+)", text.strip())
        if not m:
            fail(f"VeskData.h: cannot read the argument '{text.strip()}'")
        self.const, self.type, self.name = bool(m.group(1)), m.group(2), m.group(4)
        # pointer: the argument is an address; out: of a handle, which the
        # function writes (VeskFile **).
        self.pointer, self.out = len(m.group(3)) > 0, len(m.group(3)) == 2
        expect(len(m.group(3)) < 2 or self.type == "VeskFile", f"VeskData.h: no rule for the argument {text.strip()}")

    def __str__(self):
        return f"{'const ' if self.const else ''}{self.type} {'*' * (self.pointer + self.out)}{self.name}"


def without_c_comments(text):
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def c_header(path):
    """Functions (name -> (params, windows only)), ColorEntry fields and constants."""
    with open(path, encoding="utf-8") as f:
        text = without_c_comments(f.read())
    functions, conditions, statement = {}, [], ""
    for line in text.splitlines():
        directive = re.match(r"\s*#\s*(\w+)(.*)", line)
        if directive:
            word, rest = directive.group(1), directive.group(2).strip()
            if word in ("if", "ifdef", "ifndef"):
                conditions.append(rest if word != "ifndef" else "!" + rest)
            elif word == "else":
                conditions[-1] = "!(" + conditions[-1] + ")"
            elif word == "endif":
                conditions.pop()
            continue
        statement += " " + line
        if ";" not in line:
            continue
        m = re.search(r"VESK_API\s+int32_t\s+VESK_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", statement)
        if m:
            params = [CParam(p) for p in m.group(2).split(",")]
            windows_only = any(c == "defined(_WIN32)" for c in conditions)
            functions[m.group(1)] = (params, windows_only)
        statement = ""
    struct = re.search(r"typedef struct ColorEntry \{(.*?)\} ColorEntry;", text, re.S)
    expect(struct, "VeskData.h: no ColorEntry")
    fields = []
    for m in re.finditer(r"(\w+)\s+(\w+)(?:\[(\d+)\])?;", struct.group(1)):
        fields.append((m.group(2), m.group(1), int(m.group(3)) if m.group(3) else None))
    with open(path, encoding="utf-8") as f:
        constants = {n: int(v) for n, v in re.findall(r"^#define (VESK_(?:OK|END|E_\w+|CAUSE_\w+))\s+\(?(-?\d+)\)?",
                                                      f.read(), re.M)}
    expect(len(functions) >= 13, f"VeskData.h: only {len(functions)} functions read")
    return functions, fields, constants


# --- The VBA module -----------------------------------------------------------

def vba_passing(param, vba7):
    """How VBA passes a C argument: (ByVal or ByRef, type)."""
    if not param.pointer:
        return ("ByVal", "Long")
    if param.type == "int32_t":
        return ("ByRef", "Long")
    if param.type == "ColorEntry":
        return ("ByRef", "ColorEntry")
    if param.type == "char":
        return ("ByVal", "String")  # converted to ANSI and back by VBA
    if param.type == "wchar_t":
        return ("ByVal", "LongPtr" if vba7 else "Long")  # StrPtr(path)
    if param.type == "VeskFile":  # a handle, as wide as an address
        return ("ByRef" if param.out else "ByVal", "LongPtr" if vba7 else "Long")
    fail(f"no VBA rule for the argument {param}")


def check_excerpt(name, page, shown, path, text):
    """A block a page shows of a module: whole lines of the module's text, in
    their order, none left out between them."""
    expect(shown.strip() and ("\n" + text).find("\n" + shown) >= 0,
           f"{page}: the block {name} is not lines of {path} as they stand there")


def vba_module(path):
    """The VBA module's text, with LF line ends and without its first line."""
    with open(path, "rb") as f:
        raw = f.read()
    expect(raw.count(b"\n") == raw.count(b"\r\n"),
           f"{path}: every line must end in CR LF, as the VBA editor imports modules")
    text = raw.decode("ascii").replace("\r\n", "\n")
    first, rest = text.split("\n", 1)
    expect(first == 'Attribute VB_Name = "VeskData"', f"{path}: the first line names the module")
    return rest


def check_vba(path, functions, fields, constants):
    rest = vba_module(path)
    joined = re.sub(r" _\n\s*", " ", rest)

    branches = re.search(r"^#If VBA7 Then\n(.*?)^#Else\n(.*?)^#End If\n", joined, re.M | re.S)
    expect(branches, f"{path}: no #If VBA7 Then ... #Else ... #End If")
    for vba7, branch in ((True, branches.group(1)), (False, branches.group(2))):
        where = f"{path}, {'VBA7' if vba7 else 'VB6/VBA6'} declarations"
        declared = {}
        for m in re.finditer(r"^Public Declare (PtrSafe )?Function (\w+) Lib \"([^\"]+)\" \((.*)\) As (\w+)$",
                             branch, re.M):
            ptrsafe, name, lib, args, result = m.groups()
            expect(bool(ptrsafe) == vba7, f"{where}: {name} {'lacks' if vba7 else 'has'} PtrSafe")
            expect(lib == "VeskData.dll", f"{where}: {name} is declared from {lib}")
            expect(result == "Long", f"{where}: {name} answers {result}, not Long")
            declared[name] = args
        expect(set(declared) == set(functions),
               f"{where}: declares {sorted(declared)}, VeskData.h {sorted(functions)}")
        for name, (params, _) in functions.items():
            args = [a.strip() for a in declared[name].split(",")]
            expect(len(args) == len(params), f"{where}: {name} takes {len(args)} arguments, not {len(params)}")
            for arg, param in zip(args, params):
                m = re.fullmatch(r"(ByVal|ByRef) (\w+) As (\w+)", arg)
                expect(m, f"{where}: {name}: '{arg}' does not say ByVal or ByRef and a type")
                expect(m.group(2) == param.name, f"{where}: {name}: '{arg}' stands where VeskData.h has {param}")
                expect((m.group(1), m.group(3)) == vba_passing(param, vba7),
                       f"{where}: {name}: '{arg}' for {param}; expected {' As '.join(vba_passing(param, vba7))}")

    record = re.search(r"^Public Type ColorEntry\n(.*?)^End Type\n", joined, re.M | re.S)
    expect(record, f"{path}: no Public Type ColorEntry")
    vba_fields = []
    for line in record.group(1).splitlines():
        m = re.match(r"\s*(\w+)(?:\(0 To (\d+)\))? As (\w+)", line)
        if m:
            vba_fields.append((m.group(1), {"Long": "int32_t", "Byte": "char"}.get(m.group(3), m.group(3)),
                               int(m.group(2)) + 1 if m.group(2) else None))
    expect(vba_fields == fields, f"{path}: ColorEntry is {vba_fields}, VeskData.h has {fields}")

    vba_constants = {n: int(v) for n, v in re.findall(r"^Public Const (\w+) As Long = (-?\d+)$", joined, re.M)}
    expect(vba_constants.pop("VESK_NAMES_CP1252", None) == 1252 and vba_constants.pop("VESK_NAMES_UTF8", None) == 65001,
           f"{path}: VESK_NAMES_CP1252 must be 1252 and VESK_NAMES_UTF8 65001, the code pages' numbers")
    expect(vba_constants == constants, f"{path}: constants differ from VeskData.h: "
           f"{sorted(set(vba_constants.items()) ^ set(constants.items()))}")


# --- The Delphi unit ----------------------------------------------------------

def pascal_passing(param):
    """The ways Delphi may pass a C argument: a set of (var or '', type)."""
    if not param.pointer:
        return {("", "Integer")}
    if param.type == "VeskFile":
        return {("var" if param.out else "", "PVeskFile")}
    return {"int32_t": {("var", "Integer"), ("", "PInteger")},
            "ColorEntry": {("", "PColorEntry"), ("var", "TColorEntry"), ("const", "TColorEntry")},
            "char": {("", "PAnsiChar")},
            "wchar_t": {("", "PWideChar")}}[param.type]


# Names of the header that are reserved words in Pascal, and what the unit
# calls them instead.
PASCAL_NAMES = {"file": "dataFile"}


def check_delphi(path, functions, fields, constants):
    with open(path, encoding="ascii") as f:
        text = f.read()
    interface = text.split("\nimplementation\n", 1)[0]
    interface = re.sub(r"\{[^$].*?\}", " ", interface, flags=re.S)  # comments, not directives

    declared, conditions = {}, []
    for line in interface.splitlines():
        directive = re.match(r"\s*\{\$(IFDEF|IFNDEF|ELSE|ENDIF)\s*(\w*)\}\s*$", line)
        if directive:
            word, symbol = directive.groups()
            if word in ("IFDEF", "IFNDEF"):
                conditions.append(("" if word == "IFDEF" else "!") + symbol)
            else:
                expect(conditions, f"{path}: {{${word}}} without {{$IFDEF}}")
                if word == "ELSE":
                    conditions[-1] = conditions[-1][1:] if conditions[-1].startswith("!") else "!" + conditions[-1]
                else:
                    conditions.pop()
            continue
        m = re.match(r"function (Vesk\w+)\((.*)\): (\w+);(.*)$", line)
        if m and "external" in m.group(4):
            name, args, result, tail = m.groups()
            expect(result == "Integer", f"{path}: {name} answers {result}, not Integer")
            expect(tail.split() == ["stdcall;", "external", "VeskDataLibrary;"],
                   f"{path}: {name} is not 'stdcall; external VeskDataLibrary;'")
            declared[name] = (args, "MSWINDOWS" in conditions)
    expect(set(declared) == set(functions), f"{path}: declares {sorted(declared)}, VeskData.h {sorted(functions)}")
    for name, (params, windows_only) in functions.items():
        args, in_windows = declared[name]
        expect(in_windows == windows_only,
               f"{path}: {name} is {'' if windows_only else 'not '}Windows-only in VeskData.h")
        pascal = []
        for group in args.split(";"):
            m = re.fullmatch(r"\s*(?:(var|const)\s+)?([\w\s,]+):\s*(\w+)\s*", group)
            expect(m, f"{path}: {name}: cannot read '{group}'")
            for arg in m.group(2).split(","):
                pascal.append((arg.strip(), m.group(1) or "", m.group(3)))
        expect(len(pascal) == len(params), f"{path}: {name} takes {len(pascal)} arguments, not {len(params)}")
        for (arg, how, kind), param in zip(pascal, params):
            expect(arg == PASCAL_NAMES.get(param.name, param.name),
                   f"{path}: {name}: {arg} stands where VeskData.h has {param}")
            expect((how, kind) in pascal_passing(param),
                   f"{path}: {name}: '{how} {arg}: {kind}' for {param}; expected one of {pascal_passing(param)}")

    record = re.search(r"TColorEntry = (packed )?record\n(.*?)\n\s*end;", interface, re.S)
    expect(record and record.group(1), f"{path}: TColorEntry must be a packed record")
    pascal_fields = []
    for names, kind in re.findall(r"([\w, ]+):\s*([^;]+);", record.group(2)):
        array = re.fullmatch(r"array\[0\.\.(\d+)\] of AnsiChar", kind.strip())
        for field in names.split(","):
            if array:
                pascal_fields.append((field.strip(), "char", int(array.group(1)) + 1))
            else:
                expect(kind.strip() == "Integer", f"{path}: TColorEntry.{field.strip()} is {kind}")
                pascal_fields.append((field.strip(), "int32_t", None))
    expect(pascal_fields == fields, f"{path}: TColorEntry is {pascal_fields}, VeskData.h has {fields}")

    pascal_constants = {n: int(v) for n, v in re.findall(r"^\s*(VESK_\w+) = (-?\d+);", interface, re.M)}
    expect(pascal_constants.pop("VESK_NAMES_CP1252", None) == 1252 and
           pascal_constants.pop("VESK_NAMES_UTF8", None) == 65001,
           f"{path}: VESK_NAMES_CP1252 must be 1252 and VESK_NAMES_UTF8 65001, the code pages' numbers")
    expect(pascal_constants == constants, f"{path}: constants differ from VeskData.h: "
           f"{sorted(set(pascal_constants.items()) ^ set(constants.items()))}")


# --- The .NET binding ---------------------------------------------------------

def dotnet_passing(param):
    """The ways C# may declare a C argument: a set of forms, or for a
    handle a pattern."""
    if not param.pointer:
        return {"int"}
    if param.type == "VeskFile":  # an IntPtr, or a SafeHandle of the binding's
        return re.compile(r"out (IntPtr|\w+Handle)" if param.out else r"IntPtr|\w+Handle")
    if param.type == "int32_t":
        if param.name in ("year", "month"):
            return {"ref int"}  # read and written: VeskDataNext
        if param.name == "values":
            return {"[In] int[]"} if param.const else {"[Out] int[]"}
        return {"out int", "ref int"}
    if param.type == "ColorEntry":
        return {"[In] ColorEntry[]"} if param.const else {"[In, Out] ColorEntry[]"}
    if param.type == "char":
        return {"byte[]"} if param.const else {"[Out] byte[]"}  # bytes: no marshaller guesses a code page
    if param.type == "wchar_t":
        return {"string"}  # with CharSet.Unicode
    fail(f"no C# rule for the argument {param}")


def check_dotnet(path, functions, fields, constants):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    code = re.sub(r"//[^\n]*", "", text)
    expect(re.search(r"const CallingConvention Convention = CallingConvention\.Winapi;", code),
           f"{path}: the functions must use CallingConvention.Winapi (stdcall in 32-bit Windows)")
    declared = {}
    for m in re.finditer(r"\[DllImport\(Library, CallingConvention = Convention(, CharSet = CharSet\.Unicode)?\)\]\s*"
                         r"public static extern int (Vesk\w+)\(([^)]*)\);", code):
        declared[m.group(2)] = (m.group(3), bool(m.group(1)))
    expect(set(declared) == set(functions), f"{path}: declares {sorted(declared)}, VeskData.h {sorted(functions)}")
    for name, (params, _) in functions.items():
        args, unicode = declared[name]
        args = [a.strip() for a in re.split(r",(?![^\[]*\])", args)]
        expect(len(args) == len(params), f"{path}: {name} takes {len(args)} arguments, not {len(params)}")
        for arg, param in zip(args, params):
            m = re.fullmatch(r"(.*?)\s*(\w+)", arg)
            expect(m.group(2) == param.name, f"{path}: {name}: '{arg}' stands where VeskData.h has {param}")
            forms = dotnet_passing(param)
            expect(forms.fullmatch(m.group(1)) if isinstance(forms, re.Pattern) else m.group(1) in forms,
                   f"{path}: {name}: '{arg}' for {param}; expected {getattr(forms, 'pattern', forms)}")
        expect(unicode == any(p.type == "wchar_t" for p in params),
               f"{path}: {name}: CharSet.Unicode goes with a UTF-16 argument, and only there")

    record = re.search(r"public struct ColorEntry\s*\{(.*?)\n    \}", code, re.S)
    expect(record, f"{path}: no struct ColorEntry")
    dotnet_fields = []
    for line in record.group(1).splitlines():
        ints = re.fullmatch(r"\s*public int ([\w, ]+);\s*", line)
        if ints:
            dotnet_fields += [(n.strip(), "int32_t", None) for n in ints.group(1).split(",")]
        name = re.fullmatch(r"\s*public byte\[\] (\w+);\s*", line)
        if name:
            size = re.search(r"SizeConst = (\d+)\)\]\s*public byte\[\] " + name.group(1), record.group(1))
            dotnet_fields.append((name.group(1), "char", int(size.group(1)) if size else None))
    expect(dotnet_fields == fields, f"{path}: ColorEntry is {dotnet_fields}, VeskData.h has {fields}")
    expect("LayoutKind.Sequential" in code, f"{path}: ColorEntry must be laid out in order")

    dotnet_constants = {n: int(v) for n, v in re.findall(r"public const int (VESK_\w+) = (-?\d+);", code)}
    expect(dotnet_constants == constants, f"{path}: constants differ from VeskData.h: "
           f"{sorted(set(dotnet_constants.items()) ^ set(constants.items()))}")


# --- The Python package -------------------------------------------------------

def check_python(package, functions, fields, constants):
    sys.path.insert(0, package)
    import ctypes
    import veskdata
    from veskdata import _library
    where = os.path.join(package, "veskdata")

    def expected(param):
        if not param.pointer:
            return ctypes.c_int32
        if param.type == "VeskFile":
            return ctypes.POINTER(ctypes.c_void_p) if param.out else ctypes.c_void_p
        return {"int32_t": ctypes.POINTER(ctypes.c_int32), "ColorEntry": ctypes.POINTER(_library.ColorEntry),
                "char": ctypes.c_char_p, "wchar_t": ctypes.c_wchar_p}[param.type]

    tables = {False: _library.FUNCTIONS, True: _library.WINDOWS_FUNCTIONS}
    for windows, table in tables.items():
        named = {n for n, (_, w) in functions.items() if w == windows}
        expect(set(table) == named, f"{where}: {'Windows ' if windows else ''}functions are {sorted(table)}, "
               f"VeskData.h has {sorted(named)}")
    for name, (params, windows) in functions.items():
        arguments = tables[windows][name]
        expect(list(arguments) == [expected(p) for p in params],
               f"{where}: {name} takes {arguments}; VeskData.h has {[str(p) for p in params]}")
    python_fields = []
    for name, kind in _library.ColorEntry._fields_:
        array = getattr(kind, "_length_", None)
        python_fields.append((name, "char" if array else "int32_t", array))
        expect(array or kind is ctypes.c_int32, f"{where}: ColorEntry.{name} is {kind}")
    expect(python_fields == fields, f"{where}: ColorEntry is {python_fields}, VeskData.h has {fields}")
    python_constants = {"VESK_" + n: getattr(veskdata, n) for n in dir(veskdata)
                        if re.fullmatch(r"OK|END|E_\w+|CAUSE_\w+", n)}
    expect(python_constants == constants, f"{where}: constants differ from VeskData.h: "
           f"{sorted(set(python_constants.items()) ^ set(constants.items()))}")


# --- VBA code that uses the module -------------------------------------------

VBA_TYPES = {"Boolean", "Byte", "Currency", "Date", "Double", "Integer", "Long", "LongLong", "LongPtr", "Object",
             "Single", "String", "Variant"}


def vba_code(text):
    """The lines of VBA text with continued lines joined, every string
    emptied and every comment left out."""
    lines = []
    for line in re.sub(r" _\n\s*", " ", text).splitlines():
        line = re.sub(r'"[^"\n]*"', '""', line)
        lines.append(line.split("'", 1)[0])
    return lines


def vba_offers(module):
    """What the module makes public: {function or sub: the least and the
    most arguments it takes (Optional ones may be left out)}, its constants
    and its types."""
    code = "\n".join(vba_code(module))
    calls = {}
    declared = re.compile(r'^Public (?:Declare (?:PtrSafe )?)?(?:Function|Sub) (\w+)(?: Lib "")?\s*\(([^)]*)\)', re.M)
    for name, params in declared.findall(code):
        params = [p for p in params.split(",") if p.strip()]
        calls[name] = (len([p for p in params if not p.strip().startswith("Optional")]), len(params))
    constants = set(re.findall(r"^Public Const (\w+)", code, re.M))
    types = set(re.findall(r"^Public Type (\w+)", code, re.M))
    return calls, constants, types


def top_level_count(text):
    """How many arguments a list passes: its commas outside parentheses, plus one."""
    if not text.strip():
        return 0
    depth, commas = 0, 0
    for ch in text:
        depth += {"(": 1, ")": -1}.get(ch, 0)
        commas += ch == "," and depth == 0
    return commas + 1


def arguments_given(line, match, where):
    """How many arguments the use of a name at match passes: those in the
    parentheses after it; for a call standing as a statement (at the start
    of a line, or after Then or Else), the rest of the statement; else none."""
    after = line[match.end():].lstrip()
    if after.startswith("("):
        depth = 0
        for i, ch in enumerate(after):
            depth += {"(": 1, ")": -1}.get(ch, 0)
            if depth == 0:
                return top_level_count(after[1:i])
        fail(f"{where}: the parentheses after {match.group(1)} are not closed")
    if re.fullmatch(r"(?:.*\b(?:Then|Else)\s+)?\s*", line[:match.start()]):
        return top_level_count(re.split(r":|\bElse\b", after)[0])
    return 0


def check_vba_uses(name, page, snippet, module):
    """A block of VBA shown beside the module calls only the module's
    functions and subs, each with as many arguments as it takes, and uses
    only its constants and types (VBA itself cannot run here)."""
    calls, constants, types = vba_offers(module)
    used = 0
    for number, line in enumerate(vba_code(snippet), 1):
        where = f"{page}, {name}, line {number}"
        for m in re.finditer(r"\b(Vesk\w*|VESK_\w+)\b", line):
            word = m.group(1)
            used += 1
            if word in constants:
                continue
            expect(word in calls, f"{where}: the VBA module declares no {word}")
            given = arguments_given(line, m, where)
            least, most = calls[word]
            expect(least <= given <= most, f"{where}: {word} takes {least}" + (f" to {most}" if most > least else "") +
                   f" arguments, here {given}")
        for kind in re.findall(r"\bAs (\w+)", line):
            expect(kind in VBA_TYPES or kind in types, f"{where}: the VBA module declares no type {kind}")
    expect(used > 0, f"{page}, {name}: uses nothing of the VBA module")


def main(header, vba, delphi, dotnet, python, source):
    functions, fields, constants = c_header(header)
    blocks = marked_blocks(source)
    check_vba(vba, functions, fields, constants)
    check_delphi(delphi, functions, fields, constants)
    check_dotnet(dotnet, functions, fields, constants)
    check_python(python, functions, fields, constants)
    print(f"{len(functions)} functions, {len(fields)} ColorEntry fields and {len(constants)} constants "
          "agree in VeskData.h, the VBA module, the Delphi unit, the .NET binding and the Python package")
    module = vba_module(vba)
    with open(delphi, encoding="ascii") as f:
        unit = f.read()
    for name, path, text in (("VeskData.bas-color-entry", vba, module), ("VeskData.pas-helpers", delphi, unit)):
        check_excerpt(name, page_of(blocks, name), block(blocks, name), path, text)
    print("what the pages show of the VBA module and the Delphi unit stands in their files")
    for name in ("first.vba", "load-dll.vba", "months.vba", "two-files.vba"):
        check_vba_uses(name, page_of(blocks, name), block(blocks, name), module)
    print("the VBA shown beside the module uses only what it declares")


if __name__ == "__main__":
    if len(sys.argv) != 7:
        fail(__doc__)
    main(*sys.argv[1:])
