<?php
// Copy to config.php beside query.php3. Every setting is optional; leave out
// what you do not need. No password belongs here: the gateway logs in with
// the HTTP credentials each request brings.
return [
    // The MySQL server, when PHP's mysqli defaults (mysqli.default_host,
    // mysqli.default_port, mysqli.default_socket in php.ini) do not name it.
    'host' => 'localhost',          // or '127.0.0.1', 'db.internal', ...
    // 'port' => 3306,
    // 'socket' => '/run/mysqld/mysqld.sock',

    // Seconds between the keep-alive lines that a Keelwick which reads them
    // gets while MySQL works on a long statement (default 5). Keep it below
    // the read time-out of the web server and of any proxy or CDN in front.
    // 'keep_alive' => 5,

    // Allow-lists, checked before any login is tried. Without them every
    // MySQL account that may log in from the web server's host can be tried
    // from the internet. A list that is present but empty lets nobody in.
    //
    // MySQL user names that may log in through the gateway (exact, letter
    // case included). Others get "Error: This user may not log in through
    // the gateway." (HTTP 403).
    // 'users' => ['keelwick_reader'],
    //
    // Client addresses (one address, or address/prefix) that may use the
    // gateway at all. Others get "Error: This client address may not use the
    // gateway." (HTTP 403). This is the address the web server sees
    // (REMOTE_ADDR): behind a proxy or a CDN, that is the proxy's.
    // 'clients' => ['203.0.113.7', '198.51.100.0/24', '2001:db8:42::/48'],
];
