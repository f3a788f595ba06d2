#!/usr/bin/env bash
# Fails on an include that runs against the layers: game code that includes platform/, server/,
# common/ or SDL and the network and database libraries; platform/ that includes game code;
# server/ that includes platform/, services/ or game code; a game folder that includes one of
# its own line or above in scripts/layers.txt; the match model that includes anything of the
# project, the match session anything but the model; a header of another library than those
# listed for the folder's kind (the model and the session: the standard library alone); any
# circle of includes between folders, and inside a folder but those of circles_allowed. Prints
# every such include.
set -euo pipefail
root="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)"
cd "$root"

# Known circles that are being taken apart. Each pair may include each other until then;
# remove the line with the fix.
allowed=()
# Folders whose files may still include each other in a circle (a class that uses another that
# uses it back). The list only shrinks: remove a folder once its circle is taken apart.
circles_allowed=()

dirs=()
for d in */; do
  d="${d%/}"
  case "$d" in build | build-* | tests | bench | fuzz | scripts | docs) continue ;; esac
  dirs+=("$d")
done

edges="$(mktemp)"
inner="$(mktemp)"
trap 'rm -f "$edges" "$edges.loop" "$inner" "$inner.loop"' EXIT

grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${dirs[@]}" |
  awk -v edgefile="$edges" -v innerfile="$inner" -v layers=scripts/layers.txt -v allowed="${allowed[*]}" '
    # A file of a folder as a node of the include graph inside the folder: its name without the
    # extension, and for a class of the game without a part after "_" (Screen.h, Screen.cpp and
    # Screen_events.cpp are one).
    function fileunit(path,   n, p, name) {
      n = split(path, p, "/"); name = p[n]
      sub(/\.(h|cpp)$/, "", name)
      if (name ~ /^[A-Z]/) sub(/_[^_]*$/, "", name)
      return substr(path, 1, length(path) - length(p[n])) name
    }
    # The headers other than the C++ standard library (a name without "." or "/") that code of a
    # kind of folder may include; anything else fails. The match model and the match session
    # take the standard library alone.
    function headerAllowed(kind, from, h) {
      if (kind == "model" || kind == "session") return 0
      if (kind in rank) return h == "nlohmann/json.hpp" || (from == "art" && (h == "link.h" || h == "unistd.h"))
      if (kind == "services") return h == "nlohmann/json.hpp"
      if (kind == "common") return h ~ /^(nlohmann\/json\.hpp|enet\/enet\.h|stb_image(_write)?\.h|openssl\/[a-z_]+\.h)$/
      posix = "^(unistd|poll|netdb|fcntl|signal|sched|pthread|errno|link)\\.h$|^(sys|netinet|arpa)\\/[a-z_]+\\.h$"
      if (kind == "platform") return h ~ posix || h ~ /^(SDL[a-z_]*\.h|httplib\.h|nlohmann\/json\.hpp|enet\/enet\.h)$/
      if (kind == "server")
        return h ~ posix || h ~ /^(nlohmann|boost|fmt|spdlog|openssl|toml\+\+|SQLiteCpp|hiredis|pqxx|unicode)\// ||
               h ~ /^(sqlite3|libpq-fe|enet\/enet)\.h$/
      return 1  # the programs
    }
    function unit(path,   p, n) {
      n = split(path, p, "/")
      if (p[1] == "platform" || p[1] == "server" || p[1] == "common" || p[1] == "apps") return n > 2 ? p[1] "/" p[2] : p[1]
      return p[1]
    }
    function top(u,   p) { split(u, p, "/"); return p[1] }
    function bad(what) { print file ":" line ": includes " inc " (" what ")"; failed = 1 }
    BEGIN {
      while ((getline l < layers) > 0) {
        sub(/#.*/, "", l)
        n = split(l, w, /[[:space:]]+/)
        used = 0
        for (i = 1; i <= n; i++) if (w[i] != "") { rank[w[i]] = lines; used = 1 }
        if (used) lines++
      }
      n = split(allowed, a, /[[:space:]]+/)
      for (i = 1; i + 1 <= n; i += 2) { ok[a[i] " " a[i + 1]] = 1; ok[a[i + 1] " " a[i]] = 1 }
    }
    {
      colon1 = index($0, ":"); file = substr($0, 1, colon1 - 1); rest = substr($0, colon1 + 1)
      colon2 = index(rest, ":"); line = substr(rest, 1, colon2 - 1); text = substr(rest, colon2 + 1)
      from = unit(file); kind = top(from)
      if (kind != "platform" && kind != "server" && kind != "common" && kind != "apps" && kind != "services" && !(kind in rank)) {
        if (!(kind in unplaced)) { print kind "/: a folder of code that scripts/layers.txt does not place"; unplaced[kind] = 1; failed = 1 }
        next
      }
      if (match(text, /<[^>]+>/)) {
        inc = substr(text, RSTART, RLENGTH); h = substr(inc, 2, RLENGTH - 2)
        if (h ~ /^[a-z_0-9]+$/ || headerAllowed(kind, from, h)) next
        if (kind == "model" || kind == "session") bad(kind "/ uses the standard library alone")
        else if (kind in rank) bad("game code reaches the device only through services/")
        else bad("not among the headers " kind "/ may use")
        next
      }
      if (!match(text, /"[^"]+"/)) next
      inc = substr(text, RSTART, RLENGTH); path = substr(inc, 2, RLENGTH - 2)
      if (path ~ /\.\.\//) { bad("includes name a path from the repository root"); next }
      if (path !~ /\//) next  # beside the including file
      to = unit(path); tkind = top(to)
      if (to == from) {
        # The programs may use their own files as they please.
        if (kind != "apps" && fileunit(file) != fileunit(path)) print fileunit(file) " " fileunit(path) > innerfile
        next
      }
      if (kind in rank) {
        if (kind == "model") bad("the match model uses the standard library alone")
        else if (kind == "session" && tkind != "model") bad("the match session uses the match model and the standard library alone")
        else if (tkind == "services") ;
        else if (!(tkind in rank)) bad("game code may use services/ and lower game folders only")
        else if (rank[tkind] >= rank[kind] && !((kind " " tkind) in ok)) bad(tkind "/ is not below " kind "/ in scripts/layers.txt")
      } else if (kind == "platform") {
        if (tkind in rank) bad("platform/ implements services/ and includes no game code")
      } else if (kind == "server") {
        # The referee runs the match session itself: the two bottom game folders, which use the
        # standard library alone.
        if (from == "server/referee" && (tkind == "session" || tkind == "model")) ;
        else if (tkind != "server" && tkind != "common") bad("server/ uses server/ and common/ only (server/referee also session/ and model/)")
      } else if (kind == "common") {
        if (tkind != "common") bad("common/ uses common/ and packages only")
      } else if (kind == "services") {
        if (tkind != "services" && tkind != "common") bad("services/ uses common/ only")
      }
      if (!((from " " to) in ok)) edges[from " " to] = 1
    }
    END {
      for (e in edges) print e > edgefile
      exit failed
    }' && status=0 || status=$?
# tsort names the folders of a circle, one a line, after its first line.
if ! tsort "$edges" >/dev/null 2>"$edges.loop"; then
  echo "a circle of includes between folders: $(sed -n '2,$s/^tsort: //p' "$edges.loop" | paste -sd' ')"
  status=1
fi
# The same inside each folder, between its files; the folders of circles_allowed are let be.
# Edges never leave their folder, so every circle tsort reports lies inside one.
if [[ -s "$inner" ]]; then
  tsort "$inner" >/dev/null 2>"$inner.loop" || true
  loops="$({ grep -v 'input contains a loop' "$inner.loop" || true; } | sed 's/^tsort: //' | sort -u)"
  for folder in $([[ -n "$loops" ]] && sed -E 's#/[^/]*$##' <<<"$loops" | sort -u); do
    case " ${circles_allowed[*]} " in *" $folder "*) continue ;; esac
    echo "a circle of includes inside $folder/: $({ grep "^$folder/[^/]*$" <<<"$loops" || true; } | sed "s#^$folder/##" | paste -sd' ')"
    status=1
  done
fi
exit "$status"
