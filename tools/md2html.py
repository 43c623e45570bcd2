#!/usr/bin/env python3
"""Turns the quick-start guide (docs/quick-start.md) into one HTML page for the
package. Understands the Markdown the guide uses: headings, paragraphs, lists
(numbered and not), tables, pictures, links, `code`, **bold** and *italic*.

usage: md2html.py GUIDE.md OUT.html"""
import html
import re
import sys

STYLE = """body { font-family: Segoe UI, Arial, sans-serif; max-width: 52em; margin: 1em auto;
  padding: 0 1em; line-height: 1.45; color: #222; }
h1 { border-bottom: 2px solid #468; } h2 { border-bottom: 1px solid #aac; margin-top: 1.6em; }
code { background: #eef; padding: 0 .2em; }
table { border-collapse: collapse; margin: .6em 0; }
td, th { border: 1px solid #aab; padding: .25em .5em; vertical-align: top; text-align: left; }
th { background: #e4e8f4; }
img { max-width: 100%; border: 1px solid #ccc; }"""


def inline(text):
    out = []
    # Code spans first: nothing inside them is formatted.
    for i, part in enumerate(re.split(r"(`[^`]*`)", text)):
        if i % 2:
            out.append("<code>%s</code>" % html.escape(part[1:-1]))
            continue
        s = html.escape(part, quote=False)
        s = re.sub(r"!\[([^\]]*)\]\(([^)\s]+)\)", r'<img src="\2" alt="\1">', s)
        s = re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)", r'<a href="\2">\1</a>', s)
        s = re.sub(r"\*\*([^*]+)\*\*", r"<strong>\1</strong>", s)
        s = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", r"<em>\1</em>", s)
        out.append(s)
    return "".join(out)


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def convert(lines):
    body, title = [], "Quick-start guide"
    para, items, kind, start = [], [], None, 1
    i = 0

    def flush():
        nonlocal para, items, kind
        if para:
            body.append("<p>%s</p>" % inline(" ".join(para)))
            para = []
        if items:
            # A numbered list interrupted by a picture goes on with its own numbers.
            opening = '<ol start="%d">' % start if kind == "ol" and start != 1 else "<%s>" % kind
            body.append("%s\n%s\n</%s>" % (opening, "\n".join("<li>%s</li>" % inline(x) for x in items), kind))
            items, kind = [], None

    while i < len(lines):
        line = lines[i].rstrip("\n")
        stripped = line.strip()
        m_head = re.match(r"(#{1,4})\s+(.*)", stripped)
        m_item = re.match(r"([-*]|\d+\.)\s+(.*)", stripped)
        if not stripped:
            flush()
        elif line.startswith("    ") and not items and not para:
            # An indented block: shown as it stands.
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                block.append(lines[i].rstrip("\n")[4:])
                i += 1
            while block and not block[-1].strip():
                block.pop()
            body.append("<pre>%s</pre>" % html.escape("\n".join(block)))
            continue
        elif m_head:
            flush()
            level = len(m_head.group(1))
            if level == 1:
                title = m_head.group(2)
            anchor = re.sub(r"[^a-z0-9]+", "-", m_head.group(2).lower()).strip("-")
            body.append('<h%d id="%s">%s</h%d>' % (level, anchor, inline(m_head.group(2)), level))
        elif stripped.startswith("|") and i + 1 < len(lines) and re.match(r"\s*\|[\s:|-]+\|\s*$", lines[i + 1]):
            flush()
            rows = ["<tr>%s</tr>" % "".join("<th>%s</th>" % inline(c) for c in cells(stripped))]
            i += 2
            while i < len(lines) and lines[i].strip().startswith("|"):
                rows.append("<tr>%s</tr>" % "".join("<td>%s</td>" % inline(c) for c in cells(lines[i])))
                i += 1
            body.append("<table>\n%s\n</table>" % "\n".join(rows))
            continue
        elif m_item and not para:
            new_kind = "ol" if m_item.group(1)[0].isdigit() else "ul"
            if items and kind != new_kind:
                flush()
            if not items:
                start = int(m_item.group(1)[:-1]) if new_kind == "ol" else 1
            kind = new_kind
            items.append(m_item.group(2))
        elif items and line.startswith((" ", "\t")):
            items[-1] += " " + stripped  # a list item running over several lines
        else:
            if items:
                flush()
            para.append(stripped)
        i += 1
    flush()
    return ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n'
            "<style>\n%s\n</style>\n</head>\n<body>\n%s\n</body>\n</html>\n"
            % (html.escape(title), STYLE, "\n".join(body)))


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        page = convert(f.readlines())
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
