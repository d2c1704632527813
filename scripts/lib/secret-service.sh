# secret_service_check: whether the session bus has a Secret Service that can really keep
# an item. A name that answers is not enough: a keyring that is locked, or has no default
# collection yet, refuses every write. Stores, looks up and deletes a throw-away item under
# attributes of its own. Prints one line:
#   "usable"                 it stored the item and read it back
#   "none answers"           no session bus, or no org.freedesktop.secrets on it
#   "cannot store: REASON"   the service answered but would not keep the item
# and returns 0 only for "usable". Needs gdbus and secret-tool.
secret_service_check() {
  if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
    echo "none answers"
    return 1
  fi
  local names
  names="$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames 2>/dev/null)" || { echo "none answers"; return 1; }
  names+="$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListActivatableNames 2>/dev/null || true)"
  if [[ "$names" != *"'org.freedesktop.secrets'"* ]]; then
    echo "none answers"
    return 1
  fi
  local probe="corvane-run-$$-$RANDOM" reason read_back
  # A locked keyring may ask the user to unlock it; an unanswered prompt counts as a refusal.
  if ! reason="$(printf '%s' "$probe" | timeout 60 secret-tool store --label="Corvane check" \
                   corvane-secret-service-check "$probe" 2>&1)"; then
    echo "cannot store: ${reason:-secret-tool store failed}"
    return 1
  fi
  read_back="$(timeout 30 secret-tool lookup corvane-secret-service-check "$probe" 2>/dev/null || true)"
  timeout 30 secret-tool clear corvane-secret-service-check "$probe" >/dev/null 2>&1 || true
  if [[ "$read_back" != "$probe" ]]; then
    echo "cannot store: the item it stored could not be read back"
    return 1
  fi
  echo "usable"
}
