#!/usr/bin/env bash
# Stands in for the program under the run command: reaches every peer through the environment it
# was given and appends "ok NAME" or "failed NAME" per peer to $PROBE_REPORT, then "ready", and
# stays until it is ended.
report=${PROBE_REPORT:?PROBE_REPORT names the report file}
check() {
  local name=$1
  shift
  if "$@" </dev/null >/dev/null 2>&1; then echo "ok $name"; else echo "failed $name"; fi >>"$report"
}
echo "pid $$" >>"$report"
check xmpp-tls timeout 10 openssl s_client -connect "$MELNO_XMPP_SERVER:$MELNO_XMPP_PORT" -starttls xmpp \
  -xmpphost "$MELNO_XMPP_DOMAIN" -CAfile "$MELNO_XMPP_CA_FILE" -verify_return_error
check stream-host1 timeout 10 bash -c 'exec 3<>"/dev/tcp/$MELNO_STREAM_HOST1/$MELNO_STREAM_PORT"'
check stream-host2 timeout 10 bash -c 'exec 3<>"/dev/tcp/$MELNO_STREAM_HOST2/$MELNO_STREAM_PORT"'
check web curl -sf --max-time 10 "http://$MELNO_WEB_HOST/ds/ds/index/index.do"
check sign-on curl -sf --max-time 10 "http://$MELNO_SSO_HOST/sso/login"
check lesson curl -sf --max-time 10 "http://${MELNO_LESSON_HOSTS%%,*}/lessons/lesson.m3u8"
check display timeout 10 xdpyinfo
check microphone timeout 10 bash -c 'pactl list short sources | grep -q melno_mic'
check keyring timeout 10 dbus-send --session --print-reply --dest=org.freedesktop.secrets \
  /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default
check home test -d "$MELNO_HOME/Skin"
echo ready >>"$report"
exec tail -f /dev/null
