#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz corpora (fuzz/corpus/<target>/).

The chapter-file seeds copied from tests/fixtures are not made here. Run from
the repository's top folder; existing seeds of the same name are replaced.
"""
import io
import json
import os
import zipfile

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


MD = """---
title: The Crossing
author: A. Writer
---

# Chapter One: The Crossing

The ferry left at *dawn*, and __nobody__ saw it go. She wasn't sure -- not yet.

<!-- a comment the writer left -->
<!-- NOTE: START -->
Fix the timeline here before the next draft.
<!-- NOTE: END -->

> [EDITOR] Tighten this scene.

> A real quotation that counts.

![a picture](img.png) and a [link text](http://example.invalid).

```
code that is not prose
```

[//]: # (a hidden comment)

Line with a hard break\\
and another line.  
Last words\u2014really last\u2013here.
"""

QMD = """---
title: "Quarto chapter"
---

## Scene

Words before {{< pagebreak >}} and after {{% note %}} the end.

::: {.callout}
Inside a callout block.
:::
"""

MDX = """import Chart from './chart.js'
export const meta = {title: 'MDX'}

# Heading

Some <Chart data={[1, 2]} /> prose with {props.value} inline.

<Aside>
Text in a component.
</Aside>
"""

PLAIN = "THE END OF SUMMER\n\nIt was hot.\r\nThe dog slept under the porch.\r\n\r\nNobody moved.\n"

FOUNTAIN = "INT. KITCHEN - NIGHT\n\nMARY\nWhere were you?\n\n> THE END <\n"


def markdown_seeds():
    # The first byte chooses the extension (index into the list of names in
    # targets.cc) and, with its top bit, whether headings count.
    put("markdown", "md", b"\x00" + MD.encode())
    put("markdown", "md-headings", b"\x80" + MD.encode())
    put("markdown", "txt", b"\x01" + PLAIN.encode())
    put("markdown", "qmd", b"\x02" + QMD.encode())
    put("markdown", "rmd", b"\x83" + QMD.encode())
    put("markdown", "mdx", b"\x04" + MDX.encode())
    put("markdown", "fountain", b"\x08" + FOUNTAIN.encode())
    put("markdown", "utf16", b"\x00" + "\ufeff# Titre\n\nÉté été.".encode("utf-16-le"))
    put("markdown", "cp1252", b"\x01" + "Caf\xe9 na\xefve \x93quoted\x94 text".encode("latin-1"))


def text_seeds():
    put("text", "markdown", b"\x00" + MD.encode())
    put("text", "markdown-headings", b"\x01" + MD.encode())
    put("text", "plain", b"\x00" + PLAIN.encode())
    put("text", "utf16le", b"\x00\xff\xfe" + "Hello wide world.\n\nSecond".encode("utf-16-le"))
    put("text", "utf16be", b"\x00\xfe\xff" + "Big end \U0001F600 text".encode("utf-16-be"))
    put("text", "utf8-bom", b"\x00\xef\xbb\xbf" + "Bom text, don\u2019t stop.".encode())
    put("text", "cp1252", b"\x00" + b"Smart \x93quotes\x94 \x96 dash \x85 end")
    put("text", "notes", b"\x00" + b"a <!-- X: START --> b <!-- x: end --> c <!-- Y:START --> d <!-- Z: END -->")
    put("text", "latex-ish", b"\x01" + b"\\noindent Some \\textit{text}\\ldots and \\vspace{2em} more")
    put("text", "bad-utf8", b"\x00" + b"ok \xc3 \xe2\x82 \xf0\x9f\x98 \xed\xa0\x80 end")


RTF_PLAIN = r"""{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0 Times;}}
{\info{\title A Title}}
\pard\s1 Chapter Heading\par
\pard Plain words with \b bold\b0 and \i italics\i0 .\par
Quotes \'93here\'94 and unicode \u8212? dash.\par
{\*\annotation An annotation.}
{\footnote A footnote.}
{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link text}}
\pard\intbl cell\cell\row
}"""


def rtf_seeds():
    put("rtf", "handmade.rtf", RTF_PLAIN)
    put("rtf", "deep-groups.rtf", "{\\rtf1 " + "{" * 300 + "deep" + "}" * 300 + "}")
    put("rtf", "codepage.rtf", r"{\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2 \uc2\u1055\'3f\'3f.\par}")
    put("rtf", "binary.rtf", "{\\rtf1 before {\\pict\\bin4 ABCD} after\\par}")


HTML = """<!DOCTYPE html>
<html><head><title>The Title</title><style>p {color: red}</style>
<script>var x = "<p>not text</p>";</script></head>
<body>
<h1>Chapter One</h1>
<p>Some &amp; words &mdash; with &eacute;ntities&nbsp;here.</p>
<!-- a comment -->
<p class="note">A <em>paragraph</em><br>with a break.</p>
<aside class="comment">Writer's aside.</aside>
<del>deleted words</del><ins>inserted words</ins>
<table><tr><td>cell one</td><td>cell two</td></tr></table>
<ul><li>item</li><li>item two</li></ul>
<sup><a href="#fn1">1</a></sup>
<section class="footnotes"><ol><li id="fn1">Footnote text.</li></ol></section>
</body></html>
"""


def html_seeds():
    put("html", "chapter.html", HTML)
    put("html", "nested.html", "<div>" * 200 + "deep words" + "</div>" * 200)
    put("html", "fragment.html", "<p>Just a <b>fragment<p>unclosed &#8220;quote&#x201D; &bogus; end")
    put("html", "cp1252.html", b"<html><head><meta charset=windows-1252></head><body><p>caf\xe9 \x93x\x94</p></body></html>")


TEX = r"""\documentclass{book}
\usepackage{hyperref}
\title{The Book}
\begin{document}
\maketitle
% a comment line
\chapter{The First}
\label{ch:first}
Some words with a footnote\footnote{A note here.} and \emph{emphasis}.
\section*{A Section}
\begin{itemize}\item one \item two\end{itemize}
\begin{comment}
Hidden text.
\end{comment}
\todo{fix this}
\noindent\vspace{1em}Words \ldots\ more --- and ``quotes''.
\begin{equation} x = y^2 \end{equation}
\input{other}
\end{document}
"""


def latex_seeds():
    put("latex", "book.tex", TEX)
    put("latex", "body-only.tex", "\\section{Only}\nPlain body text without a preamble.\n\n\\subsection{Sub}\nMore.")
    put("latex", "braces.tex", "\\begin{document}" + "{" * 100 + "text" + "}" * 100 + "\\verb|x\\y| \\end{document}")


def zip_bytes(members):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)
    return buf.getvalue()


def textpack_seeds():
    put("textpack", "top.textpack", zip_bytes([("info.json", '{"version": 2}'), ("text.md", MD), ("assets/img.png", b"\x89PNG")]))
    put("textpack", "bundle.textpack", zip_bytes([("Book.textbundle/info.json", "{}"), ("Book.textbundle/text.txt", PLAIN)]))
    put("textpack", "stored.textpack", zip_bytes([("text.markdown", "# T\n\nStored words.")]))
    put("textpack", "empty.textpack", zip_bytes([("readme", "no text file")]))


def docx_part_seeds():
    # Bytes that do not start with "PK" are the parts of a package made around
    # them: document, styles, footnotes and comments, apart by NUL bytes.
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ("titled.docx", "tracked.docx"):
        with zipfile.ZipFile(os.path.join(here, "..", "tests", "fixtures", "office", name)) as z:
            parts = []
            for part in ("word/document.xml", "word/styles.xml", "word/footnotes.xml", "word/comments.xml"):
                parts.append(z.read(part) if part in z.namelist() else b"")
        while parts and not parts[-1]:
            parts.pop()
        put("docx", "parts-" + name.replace(".docx", ""), b"\0".join(parts))
    w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    put("docx", "parts-small",
        '<w:document %s><w:body><w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Title</w:t></w:r></w:p>'
        '<w:p><w:r><w:t xml:space="preserve">Some </w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>'
        '<w:ins><w:r><w:t>words</w:t></w:r></w:ins><w:r><w:tab/><w:t>here</w:t><w:br/></w:r></w:p></w:body></w:document>\0'
        '<w:styles %s><w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>'
        '<w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style></w:styles>\0'
        '<w:footnotes %s><w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:t>x</w:t></w:r></w:p></w:footnote>'
        '<w:footnote w:id="1"><w:p><w:r><w:t>A note.</w:t></w:r></w:p></w:footnote></w:footnotes>\0'
        '<w:comments %s><w:comment w:id="0"><w:p><w:r><w:t>Comment words</w:t></w:r></w:p></w:comment></w:comments>'
        % (w, w, w, w))


def scrivener_seeds():
    here = os.path.dirname(os.path.abspath(__file__))
    binder = open(os.path.join(here, "..", "tests", "fixtures", "scrivener", "Novel.scriv", "Novel.scrivx"), "rb").read()
    put("scrivener", "fixture-binder", b"\x00" + binder)
    small = ('<?xml version="1.0"?><ScrivenerProject><Binder>'
             '<BinderItem UUID="D" Type="DraftFolder"><Children>'
             '<BinderItem UUID="0A1B2C3D-0000-4000-8000-00000000000A" Type="Text"><Title>One</Title></BinderItem>'
             '<BinderItem UUID="0A1B2C3D-0000-4000-8000-00000000000A" Type="Text"><Title>One</Title></BinderItem>'
             '<BinderItem ID="7" Type="Folder"><Title> </Title><MetaData><IncludeInCompile>No</IncludeInCompile></MetaData>'
             '<Children><BinderItem ID="../7" Type="Text"/></Children></BinderItem>'
             '<BinderItem UUID="0A1B2C3D-0000-4000-8000-00000000000B" Type="Folder"><Title>Part</Title><Children>'
             '<BinderItem ID="7" Type="Text"><Title>Three</Title></BinderItem></Children></BinderItem>'
             '</Children></BinderItem></Binder></ScrivenerProject>')
    put("scrivener", "small-binder", b"\x02" + small.encode())
    put("scrivener", "content-rtf", b"\x01" + RTF_PLAIN.encode())
    put("scrivener", "content-rtf-headings", b"\x03{\\rtf1\\ansi \\pard\\s1\\outlinelevel0 Heading\\par Body words.}")


def data_file_seeds():
    history = [
        {"date": "2026-10-30", "total": 1000, "counter": 2, "chapters": {"01 Arrival.md": 600, "02 The Inn.md": 400}},
        {"date": "2026-10-31", "total": 1500, "counter": 2, "chapters": {"01 Arrival.md": 900, "02 The Inn.md": 600},
         "source": "cli", "saved_at": "2026-10-31T21:00:00", "edited": True, "original_total": 1400},
        {"date": "2026-11-14", "total": 2500.7, "chapters": {"01 Arrival.md": 1e30, "03 Night.md": "12"}},
        "not a record", {"total": -5},
    ]
    put("data_files", "history", b"\x00" + json.dumps(history, indent=2).encode())
    put("data_files", "history-corrupt", b"\x04[{\"date\": \"2026-11-01\", \"total\": 10")
    put("data_files", "history-object", b"\x08{\"date\": \"2026-11-01\"}")
    activity = {"version": 1,
                "last": {"date": "2026-11-14", "at": "2026-11-14T22:00:00",
                         "chapters": {"01 Arrival.md": 1100, "02 The Inn.md": 40},
                         "rules": ["*.md", False, 2]},
                "days": {"2026-11-13": {"written": 300, "cut": 20, "checkpoints": 2, "gap": 0,
                                        "chapters": {"01 Arrival.md": [300, 20]}},
                         "2026-11-14": {"written": "x", "cut": None, "checkpoints": 1, "gap": 1,
                                        "chapters": {"02 The Inn.md": [5]}, "partial": True}}}
    put("data_files", "activity", b"\x01" + json.dumps(activity, indent=2).encode())
    put("data_files", "activity-bad-days", b"\x05{\"version\": 1, \"last\": 3, \"days\": {\"2026-11-14\": []}}")
    challenge = {"name": "November Novel", "start": "2026-11-01", "end": "2026-11-30", "goal": 50000,
                 "baseline": 1000, "baseline_chapters": {"01 Arrival.md": 600, "02 The Inn.md": 400},
                 "baseline_set": "2026-10-31", "baseline_date": "2026-10-31", "counter": 2,
                 "rest_weekdays": [5, 6], "days_off": ["2026-11-26", "2026-11-27", "bogus"],
                 "manual": {"2026-11-03": 250}}
    put("data_files", "challenge", b"\x02" + json.dumps(challenge, indent=2).encode())
    put("data_files", "challenge-odd", b"\x06{\"start\": \"2026-02-30\", \"end\": \"1970-01-01\", \"goal\": \"9999999999999999999999\", \"rest_weekdays\": \"sat\"}")
    put("data_files", "challenge-long", b"\x0a{\"start\": \"0001-01-01\", \"end\": \"9999-12-31\", \"goal\": 1}")
    put("data_files", "project", b"\x03" + json.dumps({"excluded": ["03 Night.md", 7, None], "other": {"kept": True}}).encode())
    put("data_files", "project-list", b"\x07[\"excluded\"]")


def json_seeds():
    put("json", "object", '{"a": 1, "b": [true, false, null], "c": {"d": "e\\u00e9\\ud83d\\ude00"}, "a": 2}')
    put("json", "numbers", "[0, -0, 1.5e10, -1E-5, 18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809, 1e400, 0.1]")
    put("json", "strings", '["\\"\\\\\\/\\b\\f\\n\\r\\t", "\\u0000", "caf\u00e9", "\U0001F600"]')
    put("json", "deep", "[" * 256 + "]" * 256)
    put("json", "too-deep", "[" * 257 + "]" * 257)
    put("json", "history", json.dumps([{"date": "2026-11-01", "total": 5, "chapters": {"x.md": 5}}], indent=2))
    put("json", "spaces", " \t\r\n 123 \n")
    put("json", "bad", '{"a": 01}')


def xml_seeds():
    w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    put("xml", "word-run",
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:document %s xmlns:mc="urn:mc" '
        'mc:Ignorable="w14"><w:body><w:p w:rsidR="00C1"><w:pPr><w:pStyle w:val="Heading1"/></w:pPr>'
        '<w:r><w:t xml:space="preserve">Caf\u00e9 &amp; \u201cquotes\u201d \U0001F600 </w:t></w:r></w:p></w:body></w:document>' % w)
    put("xml", "syntax",
        '\ufeff<?xml version=\'1.0\' encoding=\'utf-8\'?><!-- before --><r xmlns="urn:d" xmlns:p="urn:p" '
        'a="x\r\ny\tz" p:b=\'"&#60;&#x3E;\'>one\r\ntwo\rthree ]] ] &lt;&gt;&quot;&apos;&#65;&#x1F600;'
        '<![CDATA[ <raw> ]] ]]><!----><!-- - --><e/><p:q p:c="1"></p:q ></r>\n<!-- after -->\n')
    put("xml", "opendocument",
        '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>'
        '<text:h text:outline-level="1">Title</text:h><text:p>one<text:s text:c="2"/>two<text:tab/>'
        '<text:note><text:note-body><text:p>noted</text:p></text:note-body></text:note></text:p>'
        '</office:text></office:body></office:document-content>')
    put("xml", "left-to-expat",
        '<?xml version="1.0" encoding="ISO-8859-1"?><?pi data?><r \u00e9="1"><\u00e9/>&#0;</r>')
    put("xml", "doctype", '<!DOCTYPE r [<!ENTITY e "v">]><r>&e;</r>')


if __name__ == "__main__":
    markdown_seeds()
    docx_part_seeds()
    text_seeds()
    rtf_seeds()
    html_seeds()
    latex_seeds()
    textpack_seeds()
    scrivener_seeds()
    data_file_seeds()
    json_seeds()
    xml_seeds()
