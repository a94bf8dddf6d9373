"""Lists what the web-engine module takes from the layers' archives.

Usage: web_engine_imports.py <nm> <output> <module> <archive>...

Writes `--undefined=<symbol>` for each symbol the module leaves undefined that one of the
archives defines. A program linked with the file carries all of them, so the module loads into
it. The file is rewritten only when the list changes, so programs relink only then.
"""
import subprocess
import sys


def symbols(nm: str, path: str, *options: str) -> set[str]:
    listing = subprocess.run([nm, "--format=posix", *options, path], check=True,
                             capture_output=True, text=True).stdout
    found = set()
    for line in listing.splitlines():
        fields = line.split()
        # Archive member headers ("lib.a[member.o]:") have no type field.
        if len(fields) >= 2 and not fields[0].endswith(":"):
            found.add(fields[0])
    return found


def main() -> int:
    nm, output, module, *archives = sys.argv[1:]
    wanted = symbols(nm, module, "-D", "--undefined-only")
    defined = set()
    for archive in archives:
        defined |= symbols(nm, archive, "--defined-only", "--extern-only")
    text = "".join(f"--undefined={symbol}\n" for symbol in sorted(wanted & defined))
    try:
        with open(output, encoding="utf-8") as existing:
            if existing.read() == text:
                return 0
    except FileNotFoundError:
        pass
    with open(output, "w", encoding="utf-8") as file:
        file.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
