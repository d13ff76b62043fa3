#!/usr/bin/python3
# Checks the schema objects of the T-SQL export against the install scripts kept
# beside corpus files (NAME.mdf.truth.sql):
#   check_schema.py MDFSALVAGE CORPUS_DIR WORK_DIR
# Every PRIMARY KEY, UNIQUE, FOREIGN KEY, CHECK, DEFAULT and index the script creates
# must be in the export: under its name with the same columns (and referenced table,
# ON DELETE/ON UPDATE actions and NOT FOR REPLICATION)
# where the script names it, on the same table and columns where it leaves the name
# to the server. Every view, procedure, function and trigger must be there with the
# same text, whitespace aside. A table the script creates again replaces what its
# earlier definition said. Prints one line per problem; exits 1 when there was any.
import glob
import os
import re
import subprocess
import sys

problems = []

# Where the data file and its script differ in fact: the pubs file of anhnbt-it was
# installed by the older pubs script (COMPUTE BY reports), its script is the newer one.
KNOWN = {
    "v611_pubs_anhnbt-it.mdf": {"module reptq1", "module reptq2", "module reptq3"},
}


def problem(text):
    print(text)
    problems.append(text)


def ident(name):
    name = name.strip()
    parts = re.findall(r'\[(?:[^\]]|\]\])*\]|"[^"]*"|[^.\s]+', name)
    last = parts[-1] if parts else name
    if last.startswith("[") and last.endswith("]"):
        last = last[1:-1].replace("]]", "]")
    last = last.strip('"')
    return last.lower()


def mask_strings(text):
    # String literals hold no keywords: replace their contents.
    return re.sub(r"'(?:[^']|'')*'", lambda m: "'" + "x" * (len(m.group(0)) - 2) + "'", text)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"--[^\n]*", " ", text)


def batches(text):
    return re.split(r"^\s*GO\s*$", text, flags=re.M | re.I)


def paren_body(text, at):
    # The text inside the parentheses opening at text[at].
    depth = 0
    for i in range(at, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return text[at + 1:i], i + 1
    return text[at + 1:], len(text)


def top_level_split(body):
    items, depth, cur = [], 0, ""
    for c in body:
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if c == "," and depth == 0:
            items.append(cur)
            cur = ""
        else:
            cur += c
    items.append(cur)
    return [i.strip() for i in items if i.strip()]


PART = r'(?:\[(?:[^\]]|\]\])*\]|"[^"]*"|[\w@#$]+)'
NAME = "(" + PART + r"(?:\s*\.\s*" + PART + ")*)"


def fk_options(text):
    # A foreign key's actions and NOT FOR REPLICATION, as one comparable text.
    text = re.sub(r"\s+", " ", text.upper())
    out = []
    for event in ("DELETE", "UPDATE"):
        m = re.search(r"\bON " + event + r" (CASCADE|SET NULL|SET DEFAULT|NO ACTION)", text)
        out.append("ON %s %s" % (event, m.group(1) if m else "NO ACTION"))
    if re.search(r"\bNOT FOR REPLICATION\b", text):
        out.append("NOT FOR REPLICATION")
    return " ".join(out)


def columns_of(text):
    return [ident(re.sub(r"\s+(ASC|DESC)\s*$", "", c, flags=re.I)) for c in top_level_split(text)]


class Expected:
    def __init__(self):
        self.items = []  # (kind, name or None, table, columns, referenced, foreign key options)
        self.modules = []  # (name, normalized text)

    def forget_table(self, table):
        self.items = [i for i in self.items if i[2] != table]

    def constraint(self, table, text, column=None):
        # One table item or the constraints of one column definition.
        t = mask_strings(text)
        pat = re.compile(r"(?:CONSTRAINT\s+" + NAME + r"\s+)?(PRIMARY\s+KEY|UNIQUE|FOREIGN\s+KEY|REFERENCES|DEFAULT|CHECK)\b", re.I)
        pos = 0
        while True:
            m = pat.search(t, pos)
            if not m:
                return
            name = ident(m.group(1)) if m.group(1) else None
            word = re.sub(r"\s+", " ", m.group(2).upper())
            pos = m.end()
            rest = t[pos:]
            if word in ("PRIMARY KEY", "UNIQUE"):
                cm = re.match(r"\s*(?:CLUSTERED|NONCLUSTERED)?\s*\(", rest, re.I)
                cols = [column]
                if cm:
                    body, end = paren_body(rest, cm.end() - 1)
                    cols = columns_of(body)
                    pos += end
                self.items.append(("PRIMARY KEY" if word == "PRIMARY KEY" else "UNIQUE", name, table, cols, None, None))
            elif word in ("FOREIGN KEY", "REFERENCES"):
                cols = [column]
                if word == "FOREIGN KEY":
                    body, end = paren_body(rest, rest.index("("))
                    cols = columns_of(body)
                    rest2 = rest[end:]
                    rm = re.match(r"\s*REFERENCES\s+", rest2, re.I)
                    rest = rest2[rm.end():] if rm else rest2
                    pos += end + (rm.end() if rm else 0)
                rm = re.match(r"\s*" + NAME, rest)
                ref = ident(rm.group(1)) if rm else None
                if rm:
                    pos += rm.end()
                # What follows the referenced columns, up to the next constraint.
                nxt = pat.search(t, pos)
                self.items.append(("FOREIGN KEY", name, table, cols, ref, fk_options(t[pos:nxt.start() if nxt else len(t)])))
            elif word == "DEFAULT":
                fm = re.search(r"\bFOR\s+" + NAME, rest, re.I) if column is None else None
                self.items.append(("DEFAULT", name, table, [column if column else (ident(fm.group(1)) if fm else None)], None, None))
            elif word == "CHECK":
                self.items.append(("CHECK", name, table, [], None, None))

    def create_table(self, table, body):
        self.forget_table(table)
        for item in top_level_split(body):
            first = item.split()[0].upper()
            if first in ("CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK"):
                self.constraint(table, item)
            else:
                self.constraint(table, item, ident(item.split()[0]))


def expected_of(path):
    e = Expected()
    text = open(path, encoding="utf-8", errors="replace").read().replace("\r\n", "\n")
    for batch in batches(text):
        plain = strip_comments(batch)
        mm = re.match(r"\s*CREATE\s+(VIEW|PROC|PROCEDURE|FUNCTION|TRIGGER)\s+" + NAME, plain, re.I)
        if mm:
            at = re.search(r"CREATE\s+(VIEW|PROC|PROCEDURE|FUNCTION|TRIGGER)\b", batch, re.I)
            e.modules.append((ident(mm.group(2)), re.sub(r"\s+", "", batch[at.start():])))
            continue
        masked = mask_strings(plain)
        for m in re.finditer(r"\bCREATE\s+TABLE\s+" + NAME + r"\s*\(", masked, re.I):
            body, _ = paren_body(plain, m.end() - 1)
            e.create_table(ident(m.group(1)), body)
        for m in re.finditer(r"\bALTER\s+TABLE\s+" + NAME + r"\s+(?:WITH\s+(?:NO)?CHECK\s+)?ADD\s+", masked, re.I):
            end = masked.find(";", m.end())
            nxt = re.search(r"\b(ALTER|CREATE|INSERT|IF|GO)\b", masked[m.end():], re.I)
            stop = min([x for x in (end if end >= 0 else None, m.end() + nxt.start() if nxt else None) if x is not None] or [len(plain)])
            e.constraint(ident(m.group(1)), plain[m.end():stop])
        for m in re.finditer(r"\bCREATE\s+(UNIQUE\s+)?(?:CLUSTERED\s+|NONCLUSTERED\s+)?INDEX\s+" + NAME + r"\s+ON\s+" + NAME + r"\s*\(", masked, re.I):
            body, _ = paren_body(plain, m.end() - 1)
            e.items.append(("INDEX", ident(m.group(2)), ident(m.group(3)), columns_of(body), None, None))
    return e


def exported_of(script):
    text = script.split("\n-- Schema objects, created after the rows:\n", 1)
    if len(text) < 2:
        return [], ""
    schema = text[1]
    B = r"\[((?:[^\]]|\]\])*)\]"
    found = []
    for line in schema.split("\n"):
        m = re.match(r"ALTER TABLE " + B + r" ADD CONSTRAINT " + B + r" (PRIMARY KEY|UNIQUE) \w+ \((.*)\);$", line)
        if m:
            found.append((m.group(3), ident("[" + m.group(2) + "]"), ident("[" + m.group(1) + "]"), columns_of(m.group(4)), None, None))
            continue
        m = re.match(r"CREATE (?:UNIQUE )?\w+ INDEX " + B + " ON " + B + r" \((.*?)\)( INCLUDE .*)?;$", line)
        if m:
            found.append(("INDEX", ident("[" + m.group(1) + "]"), ident("[" + m.group(2) + "]"), columns_of(m.group(3)), None, None))
            continue
        m = re.match(r"ALTER TABLE " + B + r"(?: WITH NOCHECK)? ADD CONSTRAINT " + B + r" FOREIGN KEY \((.*?)\) REFERENCES " + B + r" \(.*?\)(.*);$", line)
        if m:
            found.append(("FOREIGN KEY", ident("[" + m.group(2) + "]"), ident("[" + m.group(1) + "]"), columns_of(m.group(3)), ident("[" + m.group(4) + "]"), fk_options(m.group(5))))
            continue
        m = re.match(r"ALTER TABLE " + B + r" ADD CONSTRAINT " + B + r" DEFAULT .* FOR " + B + ";$", line)
        if m:
            found.append(("DEFAULT", ident("[" + m.group(2) + "]"), ident("[" + m.group(1) + "]"), [ident("[" + m.group(3) + "]")], None, None))
            continue
        m = re.match(r"ALTER TABLE " + B + r" ADD CONSTRAINT " + B + r" CHECK ", line)
        if m:
            found.append(("CHECK", ident("[" + m.group(2) + "]"), ident("[" + m.group(1) + "]"), [], None, None))
    return found, re.sub(r"\s+", "", schema)


def compare(label, expected, found, schema_text):
    for kind, name, table, cols, ref, options in expected.items:
        same_kind = [f for f in found if (f[0] == kind or (kind == "UNIQUE" and f[0] == "INDEX")) and f[2] == table]
        if name:
            hit = [f for f in same_kind if f[1] == name]
            if not hit:
                problem("%s: %s %s on %s missing" % (label, kind, name, table))
                continue
            f = hit[0]
        else:
            hit = [f for f in same_kind if kind == "CHECK" or f[3] == cols]
            if not hit:
                problem("%s: %s on %s %s missing" % (label, kind, table, cols))
                continue
            f = hit[0]
        if kind != "CHECK" and cols != [None] and f[3] != cols:
            problem("%s: %s %s on %s: columns %s, script %s" % (label, kind, name, table, f[3], cols))
        if ref and f[4] != ref:
            problem("%s: %s %s on %s references %s, script %s" % (label, kind, name, table, f[4], ref))
        if options and f[5] != options:
            problem("%s: %s %s on %s: %s, script %s" % (label, kind, name, table, f[5], options))
    for name, text in expected.modules:
        if text not in schema_text and "module " + name not in KNOWN.get(label, ()):
            problem("%s: module %s missing or its text differs" % (label, name))


def main():
    binary, corpus, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    checked = 0
    for truth in sorted(glob.glob(os.path.join(corpus, "*.truth.sql"))):
        mdf = truth[: -len(".truth.sql")]
        label = os.path.basename(mdf)
        out = os.path.join(work, label + ".sql")
        r = subprocess.run([binary, "export", mdf, "--to", out, "--force"], capture_output=True)
        if r.returncode not in (0, 3) or not os.path.exists(out):
            problem("%s: export failed (%d): %s" % (label, r.returncode, r.stderr.decode(errors="replace")[-300:]))
            continue
        found, schema_text = exported_of(open(out, encoding="utf-8-sig", errors="replace").read().replace("\r\n", "\n"))
        expected = expected_of(truth)
        compare(label, expected, found, schema_text)
        checked += 1
        print("%s: %d constraints and indexes, %d modules in the script; %d exported" %
              (label, len(expected.items), len(expected.modules), len(found)))
    if checked == 0:
        problem("no corpus file with an install script")
    print("%d files checked, %d problems" % (checked, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
