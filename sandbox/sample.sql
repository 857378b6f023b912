-- keelwick_sample: a small database with orphan rows of every type class.
-- The sandbox loads it at every start; tests assert the figures below, so
-- change them together with the rows.
--
-- Orphan rows are those of the left join
--   select ... from T1 a left join T2 b on a.k1 = b.k2 where b.k2 is null
-- so a row whose key-1 value is NULL is an orphan too.
--
-- relationship (key 1 -> key 2)                  class    orphans  orphan rows (key 1 value)
-- orders.customer_id -> customers.id              integer  5        orders.id 110 (NULL), 111 (11),
--                                                                    112 (12), 113 (12), 114 (NULL)
-- customers.id -> orders.customer_id              integer  1        customers.id 10
-- order_items.order_id -> orders.id               integer  4        order_items.id 13 (201), 14 (202),
--                                                                    15 (NULL), 17 (202)
-- order_items.product_code -> products.product_code
--                                                 other    5        order_items.id 9 ('OLD-99'),
--                                                                    10 ('QUO''TE'), 11 ('BACK\SLASH'),
--                                                                    12 ('ÜBER-1'), 16 (NULL)
-- products.category_id -> categories.id           integer  3        'LMP-07' (77), 'BAT-08' (88),
--                                                                    'MYS-09' (NULL)
-- categories.parent_id -> categories.id (self)    integer  5        categories.id 1 (NULL), 4 (NULL),
--                                                                    6 (99), 7 (42), 8 (NULL)
-- prices.rate_value -> rates.rate_value           real     4        prices.id 6 (0.160), 7 (0.075),
--                                                                    8 (NULL), 9 (0.250)
-- prices.discount -> discounts.factor (double)    real     3        prices.id 5 (NULL), 6 (0.75), 9 (0.333)
-- prices.product_code -> products.product_code    other    0        none
--
-- Row counts: customers 9, orders 15, order_items 17, products 10,
-- categories 10, rates 5, discounts 3, prices 10, notes 3.
-- notes has no integer and no real field (only varchar, text and date).
-- Values hold single and double quotes, backslashes and non-ASCII letters,
-- none holds a tab, carriage return or line feed.

drop database if exists keelwick_sample;
create database keelwick_sample character set utf8mb4 collate utf8mb4_unicode_ci;
use keelwick_sample;

create table customers (
  id int not null primary key,
  name varchar(60) not null,
  email varchar(80),
  city varchar(40)
) engine=InnoDB;

insert into customers values
  (1, 'Anna Müller', 'anna@example.org', 'München'),
  (2, 'Seán O''Brien', 'sean@example.org', 'Dublin'),
  (3, 'Jörg "the saw" Weiß', 'joerg@example.org', 'Köln'),
  (4, 'Back\\slash Ltd', 'info@backslash.example', 'C:\\Temp'),
  (5, '日本商事', 'info@nihon.example', '東京'),
  (6, 'Zoë Faß', NULL, 'Straßburg'),
  (7, 'Plain Customer', 'plain@example.org', 'Leeds'),
  (8, 'Élodie Durand', 'elodie@example.org', 'Besançon'),
  (10, 'Customer without orders', NULL, NULL);

create table orders (
  id int not null primary key,
  customer_id int null,
  order_date date,
  total decimal(10,2),
  note varchar(100)
) engine=InnoDB;

insert into orders values
  (101, 1, '2024-01-05', 20.90, 'first order'),
  (102, 1, '2024-01-19', 89.00, NULL),
  (103, 2, '2024-02-02', 9.95, 'leave at the neighbour''s'),
  (104, 3, '2024-02-14', 24.90, 'gift "wrapped"'),
  (105, 4, '2024-03-01', 15.00, 'path C:\\orders\\105'),
  (106, 5, '2024-03-09', 18.00, '急ぎ'),
  (107, 6, '2024-03-30', 12.50, NULL),
  (108, 7, '2024-04-11', 3.00, NULL),
  (109, 8, '2024-04-12', 2.00, 'très urgent'),
  (110, NULL, '2024-05-01', 5.00, 'customer unknown'),
  (111, 11, '2024-05-02', 1.00, 'customer 11 was deleted'),
  (112, 12, '2024-05-03', 7.25, NULL),
  (113, 12, '2024-05-04', 7.25, 'second order of 12'),
  (114, NULL, '2024-05-05', 0.00, NULL),
  (115, 2, '2024-05-06', 2.00, NULL);

create table categories (
  id int not null primary key,
  parent_id int null,
  name varchar(60) not null
) engine=InnoDB;

insert into categories values
  (1, NULL, 'Tools'),
  (2, 1, 'Hand tools'),
  (3, 1, 'Power tools'),
  (4, NULL, 'Garden'),
  (5, 4, 'Seeds'),
  (6, 99, 'Parent 99 is gone'),
  (7, 42, 'Lost & found'),
  (8, NULL, 'Café & Küche'),
  (9, 2, 'Screwdrivers'),
  (10, 3, 'Drills');

create table products (
  product_code varchar(20) not null primary key,
  name varchar(80) not null,
  category_id int null,
  price decimal(10,2)
) engine=InnoDB;

insert into products values
  ('HAM-01', 'Hammer', 2, 12.50),
  ('SCR-02', 'Screwdriver "Pozi"', 9, 4.20),
  ('DRL-03', 'Drill 18V', 10, 89.00),
  ('SEE-04', 'Tomato seeds', 5, 1.99),
  ('SAW-05', 'Saw ''Fuchsschwanz''', 2, 24.90),
  ('GLV-06', 'Gloves (größe M)', 4, 7.50),
  ('LMP-07', 'Lamp', 77, 15.00),
  ('BAT-08', 'Battery', 88, 3.10),
  ('MYS-09', 'Mystery box \\o/', NULL, 9.99),
  ('TEA-10', '日本茶', 8, 6.00);

create table order_items (
  id int not null primary key,
  order_id int null,
  product_code varchar(20) null,
  quantity int not null,
  unit_price decimal(10,2)
) engine=InnoDB;

insert into order_items values
  (1, 101, 'HAM-01', 1, 12.50),
  (2, 101, 'SCR-02', 2, 4.20),
  (3, 102, 'DRL-03', 1, 89.00),
  (4, 103, 'SEE-04', 5, 1.99),
  (5, 104, 'SAW-05', 1, 24.90),
  (6, 105, 'GLV-06', 2, 7.50),
  (7, 106, 'TEA-10', 3, 6.00),
  (8, 107, 'HAM-01', 1, 12.50),
  (9, 108, 'OLD-99', 1, 3.00),
  (10, 109, 'QUO''TE', 1, 2.00),
  (11, 115, 'BACK\\SLASH', 1, 2.00),
  (12, 110, 'ÜBER-1', 1, 5.00),
  (13, 201, 'HAM-01', 1, 12.50),
  (14, 202, 'SCR-02', 1, 4.20),
  (15, NULL, 'DRL-03', 1, 89.00),
  (16, 111, NULL, 1, 1.00),
  (17, 202, 'LMP-07', 1, 15.00);

create table rates (
  rate_value decimal(6,3) not null primary key,
  label varchar(40) not null
) engine=InnoDB;

insert into rates values
  (0.000, 'zero'),
  (0.050, 'reduced'),
  (0.070, 'food'),
  (0.190, 'standard'),
  (0.200, 'standard (20 %)');

create table discounts (
  factor double not null primary key,
  label varchar(40) not null
) engine=InnoDB;

insert into discounts values
  (0.1, 'ten percent'),
  (0.25, 'a quarter'),
  (0.5, 'half price');

create table prices (
  id int not null primary key,
  product_code varchar(20) not null,
  rate_value decimal(6,3) null,
  amount double not null,
  discount double null
) engine=InnoDB;

insert into prices values
  (1, 'HAM-01', 0.190, 12.5, 0.1),
  (2, 'SCR-02', 0.190, 4.2, 0.25),
  (3, 'DRL-03', 0.190, 89, 0.5),
  (4, 'SEE-04', 0.070, 1.99, 0.1),
  (5, 'SAW-05', 0.200, 24.9, NULL),
  (6, 'GLV-06', 0.160, 7.5, 0.75),
  (7, 'TEA-10', 0.075, 6, 0.1),
  (8, 'LMP-07', NULL, 15, 0.5),
  (9, 'BAT-08', 0.250, 3.1, 0.333),
  (10, 'MYS-09', 0.050, 9.99, 0.25);

create table notes (
  title varchar(80) not null,
  body text,
  created date
) engine=InnoDB;

insert into notes values
  ('Welcome', 'Keelwick''s sample database: "orphans" included.', '2024-01-01'),
  ('Paths', 'Windows keeps files under C:\\Users\\, not /home/.', '2024-02-29'),
  ('Grüße', 'Schöne Grüße aus Übersee, à bientôt, 日本語のメモ.', '2024-12-31');
