! Prints what gfortran's list-directed reads give, in the layout of tests/base/listin_test.cpp:
! one line "ios=<iostat> <type>: <values>" per read statement, reals as bit patterns.
!   gfortran -o listin_cases listin_cases.f90
!   ./listin_cases FILE READS...      READS = type and count: f (real 4), d (real 8), i (integer 4),
!                                    l (integer 8), s (text), e.g.  ./listin_cases in.txt i2 d1
program listin_cases
  implicit none
  character(len=256) :: fname, reads_wanted
  integer :: u, ios, n, k, i
  real(4) :: fa(100)
  real(8) :: da(100)
  integer(4) :: ia(100)
  integer(8) :: la(100)
  character(len=40) :: sa(100)
  call get_command_argument(1, fname)
  open(newunit=u, file=trim(fname), status='old', action='read')
  do k = 2, command_argument_count()
    call get_command_argument(k, reads_wanted)
    read(reads_wanted(2:), *) n
    fa = -777.0; da = -777.0d0; ia = -777; la = -777; sa = '<unset>'
    select case (reads_wanted(1:1))
    case ('f')
      read(u, *, iostat=ios) (fa(i), i=1,n)
      write(*,'(a,i0,a,*(1x,z8.8))') 'ios=', ios, ' f:', (fa(i), i=1,n)
    case ('d')
      read(u, *, iostat=ios) (da(i), i=1,n)
      write(*,'(a,i0,a,*(1x,z16.16))') 'ios=', ios, ' d:', (da(i), i=1,n)
    case ('i')
      read(u, *, iostat=ios) (ia(i), i=1,n)
      write(*,'(a,i0,a,*(1x,i0))') 'ios=', ios, ' i:', (ia(i), i=1,n)
    case ('l')
      read(u, *, iostat=ios) (la(i), i=1,n)
      write(*,'(a,i0,a,*(1x,i0))') 'ios=', ios, ' l:', (la(i), i=1,n)
    case ('s')
      read(u, *, iostat=ios) (sa(i), i=1,n)
      write(*,'(a,i0,a,*(1x,a))') 'ios=', ios, ' s:', ('['//trim(sa(i))//']', i=1,n)
    end select
  end do
end program listin_cases
