# bash completion for qlsign: its commands, each command's options and actions, the ciphers, the
# providers of this platform after --provider, and file names elsewhere. Installed as
# /usr/share/bash-completion/completions/qlsign.

# The options of each command, "=" after those that take a value.
_qlsign_options() {
  case $1 in
    md5 | genkey | selftest | demo | doctor | subject) ;;
    encrypt | decrypt) echo "--cipher= --key-file= --output=" ;;
    first | count | select) echo "--issuer=" ;;
    list) echo "--issuer= --json" ;;
    cert | exchange-cert) echo "--output=" ;;
    sign) echo "--output= --pem --pin-file=" ;;
    verify) echo "--data=" ;;
    bare-sign) echo "--output= --pin-file=" ;;
    bare-verify) echo "--cert= --signature=" ;;
    import-pfx) echo "--provider= --password-file= --pin-file=" ;;
    container-serial) echo "--provider= --subject=" ;;
    delete-containers) echo "--provider= --pin-file=" ;;
    pin) echo "--pin-file=" ;;
    store) echo "--password-file= --provider= --pin-file= --exportable --json" ;;
    provider) echo "--pin-file= --admin-pin-file= --new-pin-file= --token --json" ;;
    containers) echo "--provider= --json" ;;
  esac
  echo "--help"
}

_qlsign_commands="md5 genkey encrypt decrypt first count list select cert subject exchange-cert
sign verify bare-sign bare-verify import-pfx container-serial delete-containers pin selftest
store provider containers doctor demo"

# The provider names, one a line, as qlsign lists them (type, a tab, the name).
_qlsign_providers() {
  qlsign provider list 2>/dev/null | cut -f2
}

_qlsign() {
  local cur prev command word i
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  # bash breaks "--output=FI" into "--output", "=", "FI": the option is the word before "=".
  if [[ $prev == "=" ]] && ((COMP_CWORD >= 2)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word != -* ]]; then
      command=$word
      break
    fi
  done

  if [[ -z $command ]]; then
    # shellcheck disable=SC2207
    COMPREPLY=($(compgen -W "$_qlsign_commands --help --version" -- "$cur"))
    return
  fi

  # The value of an option, given as the next word.
  case $prev in
    --cipher)
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -W "des aes" -- "$cur"))
      return
      ;;
    --provider)
      local IFS=$'\n'
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -W "$(_qlsign_providers)" -- "$cur"))
      return
      ;;
    --issuer | --subject) return ;;
    -o | --output | --*-file | --data | --cert | --signature)
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    # shellcheck disable=SC2207
    COMPREPLY=($(compgen -W "$(_qlsign_options "$command")" -- "$cur"))
    [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi

  # The action of store and provider, as the word after the command.
  if [[ $prev == "$command" ]]; then
    case $command in
      store)
        # shellcheck disable=SC2207
        COMPREPLY=($(compgen -W "add list remove import" -- "$cur"))
        return
        ;;
      provider)
        # shellcheck disable=SC2207
        COMPREPLY=($(compgen -W "add list set-pin unblock remove" -- "$cur"))
        return
        ;;
      genkey)
        # shellcheck disable=SC2207
        COMPREPLY=($(compgen -W "des aes" -- "$cur"))
        return
        ;;
    esac
  fi
  # shellcheck disable=SC2207
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _qlsign qlsign
