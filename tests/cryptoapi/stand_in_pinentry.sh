#!/bin/sh
# A stand-in for a desktop session's pinentry program: speaks its side of the Assuan protocol
# (greeting, OK to each command, D line and OK for GETPIN, ERR for a cancelled dialog), appends
# every command it receives to $STAND_IN_PINENTRY_LOG and takes the answer to the Nth GETPIN of
# the test from line N of $STAND_IN_PINENTRY_ANSWERS: the data of a D line as sent (escapes
# included), CANCEL for the dialog's Cancel, EMPTY for an empty entry confirmed.
log=${STAND_IN_PINENTRY_LOG:?}
answers=${STAND_IN_PINENTRY_ANSWERS:?}
printf 'OK Pleased to meet you\n'
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$log"
  case $line in
    GETPIN)
      asked=$(grep -c '^GETPIN$' "$log")
      answer=$(sed -n "${asked}p" "$answers")
      case $answer in
        CANCEL) printf 'ERR 83886179 Operation cancelled <Pinentry>\n' ;;
        EMPTY) printf 'OK\n' ;;
        *) printf '# the entry follows\nS PIN_ENTERED\nD %s\nOK\n' "$answer" ;;
      esac
      ;;
    BYE)
      printf 'OK closing connection\n'
      exit 0
      ;;
    *) printf 'OK\n' ;;
  esac
done
