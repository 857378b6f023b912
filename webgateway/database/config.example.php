<?php
// Copy to config.php beside query.php3 to name the MySQL server when PHP's
// mysqli defaults (mysqli.default_host, mysqli.default_port,
// mysqli.default_socket in php.ini) do not. Leave out what the defaults get
// right. No password belongs here: the gateway logs in with the HTTP
// credentials each request brings.
return [
    'host' => 'localhost',          // or '127.0.0.1', 'db.internal', ...
    // 'port' => 3306,
    // 'socket' => '/run/mysqld/mysqld.sock',
];
