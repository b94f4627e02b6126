# Sourced by the scripts that run Windows programs under Wine (windows-crosscheck, windows-cliente).
#
# wine_prepara PASTA: compiles the UTF-8 locales that Wine needs for file names beyond ASCII into PASTA/locale (the
# system's locales stay as they are), and starts one Wine session on the prefix PASTA/wineprefix, stopped on exit.
wine_prepara() {
    local pasta=$1 l
    export LOCPATH=$pasta/locale
    for l in pt_BR fi_FI; do
        [[ -d $LOCPATH/$l.UTF-8 ]] || { mkdir -p "$LOCPATH"; localedef -i "$l" -f UTF-8 "$LOCPATH/$l.UTF-8"; }
    done
    export WINEPREFIX=$pasta/wineprefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    # One Wine session for every run, its helper processes started here with no terminal or pipe of ours: a program
    # that started them would hold its output open (and CTest waiting) until they exit.
    mkdir -p "$WINEPREFIX"
    trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
    # A first prefix on a busy machine has failed to boot once: one retry on a fresh server before giving up.
    if ! wine_inicia; then
        echo "wine: não iniciou; nova tentativa"
        wineserver -k >/dev/null 2>&1 || true
        wine_inicia
    fi
}

wine_inicia() { wineserver -p </dev/null >/dev/null 2>&1 && wine wineboot -i </dev/null >/dev/null 2>&1; }
