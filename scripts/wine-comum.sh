# Sourced by the scripts that run Windows programs under Wine (windows-crosscheck, windows-cliente).
#
# wine_prepara PASTA: compiles the UTF-8 locales that Wine needs for file names beyond ASCII into PASTA/locale (the
# system's locales stay as they are), starts a virtual X display (Xvfb) for Qt's Windows platform, and starts one
# Wine session on the prefix PASTA/wineprefix with that display; both are stopped on exit. KRV_TELA_WINE chooses the
# display (":41"); by default Xvfb takes the first free one.
wine_prepara() {
    local pasta=$1 l
    export LOCPATH=$pasta/locale
    for l in pt_BR fi_FI; do
        [[ -d $LOCPATH/$l.UTF-8 ]] || { mkdir -p "$LOCPATH"; localedef -i "$l" -f UTF-8 "$LOCPATH/$l.UTF-8"; }
    done
    export WINEPREFIX=$pasta/wineprefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
    unset WAYLAND_DISPLAY
    mkdir -p "$WINEPREFIX"
    trap 'wine_encerra' EXIT
    # The display comes before any Wine program: a wineserver started without one leaves every later program of the
    # session without a display, and Qt's Windows platform then cannot create its windows.
    wine_tela "$pasta"
    # One Wine session for every run, its helper processes started here with no terminal or pipe of ours: a program
    # that started them would hold its output open (and CTest waiting) until they exit.
    # A first prefix on a busy machine has failed to boot once: one retry on a fresh server before giving up.
    if ! wine_inicia; then
        echo "wine: não iniciou; nova tentativa"
        wineserver -k >/dev/null 2>&1 || true
        wine_inicia
    fi
}

wine_inicia() { wineserver -p </dev/null >/dev/null 2>&1 && wine wineboot -i </dev/null >/dev/null 2>&1; }

wine_xvfb=
wine_tela() {
    local numero=$1/xvfb.tela _
    rm -f "$numero"
    if [[ -n ${KRV_TELA_WINE:-} ]]; then
        Xvfb "$KRV_TELA_WINE" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
        wine_xvfb=$!
        echo "${KRV_TELA_WINE#:}" >"$numero"
    else
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numero" </dev/null >/dev/null 2>&1 &
        wine_xvfb=$!
    fi
    for _ in $(seq 100); do
        [[ -s $numero && -S /tmp/.X11-unix/X$(tr -d '\n' <"$numero") ]] && break
        kill -0 "$wine_xvfb" 2>/dev/null || { echo "wine: o Xvfb não iniciou" >&2; return 1; }
        sleep 0.1
    done
    [[ -s $numero ]] || { echo "wine: o Xvfb não abriu a tela" >&2; return 1; }
    export DISPLAY=:$(tr -d '\n' <"$numero")
}

wine_encerra() {
    wineserver -k >/dev/null 2>&1 || true
    if [[ -n $wine_xvfb ]]; then
        kill "$wine_xvfb" 2>/dev/null || true
        wait "$wine_xvfb" 2>/dev/null || true
    fi
}
