# Lays out tolvanctl's help the way help2man reads it: each command's synopsis on one line with
# its description indented below it (a tagged paragraph in the page), a synopsis without one as a
# paragraph of its own at the left, and the --dry-run note apart from the exit codes.
function flush(i) {
    if (synopsis == "")
        return
    if (lines == 0)
        sub(/^ +/, "", synopsis)
    print synopsis
    for (i = 0; i < lines; ++i)
        print "                      " description[i]
    print ""
    synopsis = ""
    lines = 0
}
/^  tolvanctl / { flush(); synopsis = $0; next }
synopsis != "" && lines == 0 && /^      \[/ { sub(/^ +/, ""); synopsis = synopsis " " $0; next }
synopsis != "" && /^      / { sub(/^ +/, ""); description[lines++] = $0; next }
{ flush() }
/^--/ { print "" }
{ print }
END { flush() }
