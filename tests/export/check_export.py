#!/usr/bin/python3
# Checks that the four exports of one database agree value by value:
#   check_export.py DB.sqlite CSV_DIR JSONL_DIR SCRIPT.sql
# The SQLite database is the reference. Every CSV file must hold the same rows (NULL
# an empty field, an empty text a quoted one), every JSON Lines file the same values,
# and the T-SQL script must parse batch by batch with sqlglot's tsql dialect, its
# INSERT literals equal to the SQLite values row by row. Prints one line per problem
# and exits 1 when there was any.
import json
import re
import sqlite3
import struct
import sys

import sqlglot
from sqlglot import exp

problems = []


def problem(text):
    if len(problems) < 50:
        print(text)
    problems.append(text)


def file_stem(name):
    # Table name to file name: the exporter's escaping of bytes file systems refuse.
    out = []
    for i, b in enumerate(name.encode("utf-8")):
        if b < 0x20 or b == 0x7F or chr(b) in '/\\%:*?"<>|' or (i == 0 and b == 0x2E):
            out.append("%%%02X" % b)
        else:
            out.append(chr(b) if b < 0x80 else bytes([b]))
    raw = b"".join(x.encode("latin-1") if isinstance(x, str) else x for x in out)
    return raw.decode("utf-8") if raw else "%"


def reference(db_path):
    db = sqlite3.connect(db_path)
    db.text_factory = lambda b: b.decode("utf-8", "surrogateescape")
    tables = {}
    for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"):
        if name == "_schema":
            continue  # the schema objects' T-SQL, checked against the install scripts elsewhere
        cols = [(r[1], r[2]) for r in db.execute('PRAGMA table_info("%s")' % name.replace('"', '""'))]
        rows = list(db.execute('SELECT * FROM "%s" ORDER BY rowid' % name.replace('"', '""')))
        tables[name] = (cols, rows)
    return tables


def csv_records(text):
    # RFC 4180 with a marker for quoted fields, so that "" and an empty field differ.
    records, record, field, quoted, i = [], [], "", False, 0
    at_field_start = True
    while i < len(text):
        c = text[i]
        if at_field_start and c == '"':
            quoted, at_field_start = True, False
            i += 1
            while True:
                j = text.index('"', i)
                field += text[i:j]
                if text[j + 1:j + 2] == '"':
                    field += '"'
                    i = j + 2
                else:
                    i = j + 1
                    break
            continue
        at_field_start = False
        if c == ",":
            record.append((field, quoted))
            field, quoted, at_field_start = "", False, True
        elif c == "\r" and text[i + 1:i + 2] == "\n":
            record.append((field, quoted))
            records.append(record)
            record, field, quoted, at_field_start = [], "", False, True
            i += 1
        else:
            field += c
        i += 1
    return records


def expect_text(decl, v):
    # How a SQLite value reads in CSV and JSON Lines.
    if isinstance(v, bytes):
        return "0x" + v.hex().upper()
    if isinstance(v, float):
        return v
    return v


def same_real(decl, a, b):
    if decl == "REAL":
        return struct.pack("<f", float(a)) == struct.pack("<f", float(b))
    return float(a) == float(b)


def check_csv(tables, folder):
    for name, (cols, rows) in tables.items():
        path = "%s/%s.csv" % (folder, file_stem(name))
        try:
            text = open(path, encoding="utf-8", newline="", errors="surrogateescape").read()
        except OSError as e:
            problem("csv: %s" % e)
            continue
        records = csv_records(text)
        if [f for f, _ in records[0]] != [c for c, _ in cols]:
            problem("csv %s: header %r" % (name, records[0]))
        if len(records) - 1 != len(rows):
            problem("csv %s: %d rows, sqlite %d" % (name, len(records) - 1, len(rows)))
        for n, (rec, row) in enumerate(zip(records[1:], rows)):
            for (field, quoted), (col, decl), v in zip(rec, cols, row):
                if v is None:
                    ok = field == "" and not quoted
                elif isinstance(v, float):
                    ok = same_real(decl, field, v)
                else:
                    ok = field == (str(v) if not isinstance(v, bytes) else expect_text(decl, v))
                if not ok:
                    problem("csv %s row %d %s: %r quoted=%s, sqlite %r" % (name, n + 1, col, field, quoted, v))


def check_jsonl(tables, folder):
    for name, (cols, rows) in tables.items():
        path = "%s/%s.jsonl" % (folder, file_stem(name))
        try:
            lines = open(path, encoding="utf-8", errors="surrogateescape").read().splitlines()
        except OSError as e:
            problem("jsonl: %s" % e)
            continue
        if len(lines) != len(rows):
            problem("jsonl %s: %d rows, sqlite %d" % (name, len(lines), len(rows)))
        for n, (line, row) in enumerate(zip(lines, rows)):
            obj = json.loads(line)
            if list(obj.keys()) != [c for c, _ in cols]:
                problem("jsonl %s row %d: keys %r" % (name, n + 1, list(obj.keys())))
                continue
            for (col, decl), v in zip(cols, row):
                j = obj[col]
                if v is None:
                    ok = j is None
                elif isinstance(v, bytes):
                    ok = j == expect_text(decl, v)
                elif isinstance(v, float):
                    ok = isinstance(j, (int, float)) and same_real(decl, j, v)
                elif isinstance(v, int):
                    ok = j == v if abs(v) < 2 ** 53 else j == str(v)
                else:
                    ok = j == v
                if not ok:
                    problem("jsonl %s row %d %s: %r, sqlite %r" % (name, n + 1, col, j, v))


def hex_literals(sql):
    # The 0x... literals of a statement in order, outside quoted texts and names.
    found, i = [], 0
    while i < len(sql):
        c = sql[i]
        if c in "'[":
            close = "'" if c == "'" else "]"
            i += 1
            while i < len(sql):
                if sql[i] == close and sql[i + 1:i + 2] == close:
                    i += 2
                elif sql[i] == close:
                    break
                else:
                    i += 1
        elif sql.startswith("0x", i) and (i == 0 or not (sql[i - 1].isalnum() or sql[i - 1] == "_")):
            m = re.match(r"0x([0-9A-Fa-f]*)", sql[i:])
            found.append(m.group(1))
            i += len(m.group(0)) - 1
        i += 1
    return found


class Literals:
    # Values of an INSERT's literals. sqlglot 10.6 keeps a hex literal as a number, so
    # binary literals are taken by their text from the token stream, in order.
    def __init__(self, hex_texts):
        self.hex_texts = hex_texts

    def value(self, e):
        if isinstance(e, exp.Null):
            return None
        if isinstance(e, exp.Neg):
            inner = self.value(e.this)
            return ("num", "-" + inner[1])
        if isinstance(e, exp.National):
            return ("str", e.this.this if isinstance(e.this, exp.Literal) else e.this)
        if isinstance(e, exp.Literal):
            return ("str", e.this) if e.is_string else ("num", e.this)
        if isinstance(e, exp.HexString):
            return ("hex", self.hex_texts.pop(0))
        if isinstance(e, exp.Column) and re.fullmatch(r"0x[0-9A-Fa-f]*", e.name):
            # This sqlglot reads an empty or very long binary literal as a name.
            return ("hex", self.hex_texts.pop(0))
        if isinstance(e, exp.Add):
            # A long text is a chain of concatenations: walked without recursion.
            parts, stack = [], [e]
            while stack:
                x = stack.pop()
                if isinstance(x, exp.Add):
                    stack.append(x.expression)
                    stack.append(x.this)
                else:
                    parts.append(self.value(x)[1])
            return ("str", "".join(parts))
        if isinstance(e, exp.Anonymous) and e.name.upper() in ("NCHAR", "CHAR"):
            return ("str", chr(int(e.expressions[0].this)))
        if isinstance(e, exp.Cast):
            return ("cast", self.value(e.this)[1])
        raise ValueError("unexpected literal %r" % e)


def same_literal(decl, lit, v):
    kind, text = lit if lit is not None else (None, None)
    if v is None:
        return lit is None
    if lit is None:
        return False
    if isinstance(v, bytes):
        return (kind == "hex" and text.upper() == v.hex().upper()) or (kind == "cast" and text.encode() == v)
    if isinstance(v, float):
        return kind == "num" and same_real(decl, text, v)
    if isinstance(v, int):
        return kind == "num" and int(text) == v
    return text == v


def check_sql(tables, path):
    text = open(path, encoding="utf-8", errors="surrogateescape").read()
    if not text.startswith("\ufeff"):
        problem("sql: no byte-order mark")
    # The schema objects after the rows are T-SQL sqlglot does not know (CLUSTERED,
    # procedure bodies); check_schema.py compares them with the install scripts.
    text = text.split("\n-- Schema objects, created after the rows:\n")[0]
    batches = re.split(r"^GO\n", text.lstrip("\ufeff"), flags=re.M)
    inserted = {}
    creates = set()
    for batch in batches:
        if not batch.strip():
            continue
        sql = batch
        if batch.lstrip().startswith("CREATE TABLE") or batch.lstrip().startswith("--"):
            # sqlglot 10.6 does not know the IDENTITY(seed,increment) column property:
            # check its form here and parse the rest.
            sql = re.sub(r" IDENTITY\(-?\d+,-?\d+\)(?= NOT NULL| NULL)", "", batch)
        try:
            statements = sqlglot.parse(sql, read="tsql")
        except Exception as e:
            problem("sql: does not parse: %s\n%s" % (e, batch[:300]))
            continue
        for st in statements:
            if st is None:
                continue
            if isinstance(st, exp.Create):
                creates.add(st.this.this.name if isinstance(st.this, exp.Schema) else st.this.name)
            elif isinstance(st, exp.Insert):
                hex_texts = hex_literals(sql)
                lits = Literals(hex_texts)
                table = st.this.this.name
                rows = inserted.setdefault(table, [])
                tuples = st.expression.expressions
                if len(tuples) > 1000:
                    problem("sql: INSERT of %d rows" % len(tuples))
                for t in tuples:
                    rows.append([lits.value(e) for e in t.expressions])
            elif not isinstance(st, exp.Command):
                problem("sql: unexpected statement %r" % st.sql()[:100])
    for name, (cols, rows) in tables.items():
        if name not in creates:
            problem("sql: no CREATE TABLE for %s" % name)
        got = inserted.get(name, [])
        if len(got) != len(rows):
            problem("sql %s: %d rows inserted, sqlite %d" % (name, len(got), len(rows)))
        for n, (lits, row) in enumerate(zip(got, rows)):
            for (col, decl), lit, v in zip(cols, lits, row):
                if not same_literal(decl, lit, v):
                    problem("sql %s row %d %s: %r, sqlite %r" % (name, n + 1, col, lit, v))


sys.setrecursionlimit(100000)  # sqlglot walks long concatenation chains recursively


def main():
    db, csv_dir, jsonl_dir, script = sys.argv[1:5]
    tables = reference(db)
    check_csv(tables, csv_dir)
    check_jsonl(tables, jsonl_dir)
    check_sql(tables, script)
    print("%d tables, %d rows checked, %d problems" % (len(tables), sum(len(r) for _, r in tables.values()), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
