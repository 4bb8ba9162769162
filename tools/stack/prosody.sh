# prosody for start.sh (sourced): configuration, certificates and users in $dir, c2s only.
# dir, log, domain, users, contacts, plain, no_tls, hidden_jids, extra_host, history_age, here and
# timeout_s come from start.sh.
# shellcheck shell=bash disable=SC2154

# A CA and a server certificate it signs, for $domain, its "conference." host and 127.0.0.1.
make_certificates() {
  local tls="$dir/tls"
  mkdir -p "$tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=melno test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$tls/ca.key" -out "$tls/ca.crt" >>"$log" 2>&1 || die "openssl CA failed, see $log"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$domain" \
    -keyout "$tls/server.key" -out "$tls/server.csr" >>"$log" 2>&1 || die "openssl request failed, see $log"
  local names="DNS:$domain,DNS:conference.$domain"
  [[ -z "$extra_host" ]] || names+=",DNS:$extra_host"
  printf 'subjectAltName=%s,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' "$names" >"$tls/server.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
    -days 2 -extfile "$tls/server.ext" -out "$tls/server.crt" >>"$log" 2>&1 \
    || die "openssl signing failed, see $log"
  chmod 644 "$tls"/*
}

write_prosody_config() {
  local port=$1 require_tls=true plain_auth=false public_jids=true extra="" aged_history=""
  local tls_module='"tls", ' disabled="" ssl="ssl = { certificate = \"$dir/tls/server.crt\", key = \"$dir/tls/server.key\" }"
  if ((plain)); then
    require_tls=false
    plain_auth=true
  fi
  # --no-tls: no STARTTLS on offer and no certificate for any host, so c2s can only be plain.
  if ((no_tls)); then
    tls_module=""
    disabled=', "tls"'
    ssl=""
  fi
  ((hidden_jids == 0)) || public_jids=false
  if ((history_age > 0)); then
    aged_history="  modules_enabled = { \"history_age\" }
  history_age = $history_age"
  fi
  if [[ -n "$extra_host" ]]; then
    extra="VirtualHost \"$extra_host\"
  $ssl"
  fi
  cat >"$dir/prosody.cfg.lua" <<CONF
-- Made by tools/stack/start.sh for one test run.
run_as_root = true
pidfile = "$dir/prosody.pid"
plugin_paths = { "$here/prosody_modules" }
$( ((no_tls)) || echo "certificates = \"$dir/tls\"")
data_path = "$dir/data"
log = { { levels = { min = "info" }, to = "file", filename = "$dir/prosody-server.log" } }
interfaces = { "127.0.0.1" }
c2s_ports = { $port }
c2s_direct_tls_ports = { }
s2s_ports = { }
component_ports = { }
http_ports = { }
https_ports = { }
modules_enabled = { "roster", "saslauth", $tls_module"disco", "private", "vcard", "ping", "time", "version" }
modules_disabled = { "s2s", "offline"$disabled }
authentication = "internal_hashed"
storage = "internal"
c2s_require_encryption = $require_tls
allow_unencrypted_plain_auth = $plain_auth
$ssl

VirtualHost "$domain"
  $ssl
$(contacts_config)
$extra

Component "conference.$domain" "muc"
  $ssl
  restrict_room_creation = false
  -- Rooms are usable as soon as they are made. They show every occupant's real JID unless
  -- --hidden-jids asks for the usual default (moderators only); the lesson's teacher then sets it.
  muc_room_locking = false
  muc_room_default_public_jids = $public_jids
$aged_history
CONF
}

# With --contacts: the named users see each other in their rosters (subscription both), through
# prosody's groups module and a groups file of one group.
contacts_config() {
  [[ -n "$contacts" ]] || return 0
  local name
  {
    echo "[Lesson]"
    for name in ${contacts//,/ }; do
      echo "$name@$domain"
    done
  } >"$dir/groups.txt"
  printf '  modules_enabled = { "groups" }\n  groups_file = "%s"\n' "$dir/groups.txt"
}

prosody_port_refused() {
  grep -qs "Failed to open server port $port " "$server_log"
}

start_prosody() {
  mkdir -p "$dir/data"
  make_certificates
  if ((${#users[@]} == 0)); then
    users=("alice:$(openssl rand -hex 8)" "bob:$(openssl rand -hex 8)")
  fi
  # The users are stored before the server starts: prosodyctl only needs the configuration.
  write_prosody_config 0
  local user
  for user in "${users[@]}"; do
    [[ "$user" == *:* ]] || die "--user wants NAME:PASSWORD, not $user"
    # The user id is the JID's node, which XMPP lower-cases: an upper-case name would name a stream
    # or a room nobody uses. Ids as schools hand them out: "li.wei", "zhang_san-2", "ann+music".
    [[ "${user%%:*}" =~ ^[a-z0-9_][a-z0-9._+-]*$ ]] || die "user name ${user%%:*} is not within [a-z0-9._+-]"
    local host
    for host in "$domain" ${extra_host:+"$extra_host"}; do
      timeout "$timeout_s" prosodyctl --config "$dir/prosody.cfg.lua" register "${user%%:*}" "$host" \
        "${user#*:}" >>"$log" 2>&1 || die "prosodyctl register ${user%%:*}@$host failed, see $log"
    done
  done
  launch_prosody() {
    write_prosody_config "$1"
    launch prosody --config "$dir/prosody.cfg.lua" -F
  }
  # prosody logs a port it cannot open and runs on without it.
  server_log="$dir/prosody-server.log"
  port_refused=prosody_port_refused
  start_on_port launch_prosody
  local list tls_env=required
  list=$(IFS=,; echo "${users[*]}")
  ((plain == 0)) || tls_env=optional
  ((no_tls == 0)) || tls_env=none
  env_lines+=("HOST=127.0.0.1" "PORT=$port" "DOMAIN=$domain" "MUC_DOMAIN=conference.$domain"
              "USERS=$list" "CA_FILE=$dir/tls/ca.crt" "CERT_FILE=$dir/tls/server.crt"
              "KEY_FILE=$dir/tls/server.key" "TLS=$tls_env"
              "CONFIG=$dir/prosody.cfg.lua" "CONTACTS=$contacts" "EXTRA_HOST=$extra_host")
}
