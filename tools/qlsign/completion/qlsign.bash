# bash completion for qlsign: its commands, the actions of store and provider, and file names
# for everything else. Installed as /usr/share/bash-completion/completions/qlsign.
_qlsign() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local commands="md5 genkey encrypt decrypt first count list select cert subject exchange-cert
    sign verify bare-sign bare-verify pin import-pfx container-serial delete-containers selftest
    store provider containers doctor demo"
  if [[ $COMP_CWORD -eq 1 ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$current")
    return
  fi
  if [[ $COMP_CWORD -eq 2 ]]; then
    case ${COMP_WORDS[1]} in
      store)
        mapfile -t COMPREPLY < <(compgen -W "add list remove import --help" -- "$current")
        return
        ;;
      provider)
        mapfile -t COMPREPLY < <(compgen -W "add list set-pin unblock remove --help" \
          -- "$current")
        return
        ;;
    esac
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$current")
}
complete -o filenames -F _qlsign qlsign
