# Sourced by scripts/dependencias, the one script that needs root, and only for installing packages.
#
# como_root COMANDO: sets the array COMO_ROOT to what runs a command as root: nothing when this shell already is
# root, sudo when it is not and sudo exists. Otherwise prints one line saying to run COMANDO as root and returns 1.
como_root() {
    if [[ $(id -u) == 0 ]]; then
        COMO_ROOT=()
    elif command -v sudo >/dev/null 2>&1; then
        COMO_ROOT=(sudo)
    else
        echo "Faltam pacotes e não há sudo: como root (su -), rode  $1  e repita este comando." >&2
        return 1
    fi
}
